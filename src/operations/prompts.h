#pragma once

// Prompts handed to web chat and search services.

#include <chrono>
#include <map>
#include <string>

namespace operations {

// A web chat or search service a prompt can be handed to.
struct PromptService {
    std::string address;      // the page opened; never carries the prompt
    std::string display_name; // as the replies name it
};

// Service key (lower case) to its page on the given hosts; a service the
// map lacks keeps its default host.
std::map<std::string, PromptService>
prompt_service_table(const std::map<std::string, std::string>& hosts);

// The pauses of a prompt: the page coming up and taking the focus, then the
// paste being read from our clipboard before Enter submits it.
inline constexpr std::chrono::milliseconds PAGE_LOAD_WAIT{4000};
inline constexpr std::chrono::milliseconds PASTE_WAIT{500};

} // namespace operations

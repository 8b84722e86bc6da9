#include "operations/prompts.h"

#include "core/text.h"
#include "operations/operations.h"
#include "platform/platform.h"

namespace operations {

namespace {

struct ServicePage {
    const char* key;
    const char* display_name;
    const char* path;
};

// "Deepseek" is how the replies of this command spell it.
constexpr ServicePage SERVICE_PAGES[] = {
    {"gpt", "ChatGPT", "/"},           {"mistral", "Mistral", "/fr"}, {"gemini", "Gemini", "/"},
    {"google", "Google", "/"},         {"claude", "Claude", "/new/"}, {"deep", "Deepseek", "/"},
    {"perplexity", "Perplexity", "/"}, {"pappers", "Pappers", "/"},
};

// A step of the prompt that did not happen; ends the remaining steps.
struct StepFailed {
    std::string message;
};

void require(const platform::ActionResult& result, const std::string& what)
{
    if (!result.ok) {
        throw StepFailed{what + result.error};
    }
}

constexpr const char* ON_THE_CLIPBOARD = "; the prompt is on the clipboard: paste it with Ctrl+V";

// The paste and Enter go to the window that has the keyboard focus: when the
// browser did not take it, that is our own window (its input line would run
// the prompt as a command), and where nobody can tell, keys are not sent
// blind.
void require_focus_elsewhere(const platform::KeyboardFocus& focus)
{
    using Holder = platform::KeyboardFocus::Holder;
    switch (focus.holder) {
    case Holder::AnotherProgram:
        return;
    case Holder::ThisProgram:
        throw StepFailed{"the browser window did not come to the front"};
    case Holder::Unknown:
        break;
    }
    throw StepFailed{"cannot tell which window has the keyboard focus (" + focus.detail + ")" +
                     ON_THE_CLIPBOARD};
}

} // namespace

std::map<std::string, PromptService>
prompt_service_table(const std::map<std::string, std::string>& hosts)
{
    const auto defaults = OperationsSettings::default_service_hosts();
    std::map<std::string, PromptService> table;
    for (const ServicePage& page : SERVICE_PAGES) {
        const auto chosen = hosts.find(page.key);
        const std::string& host = chosen != hosts.end() ? chosen->second : defaults.at(page.key);
        table[page.key] = {"https://" + host + page.path, page.display_name};
    }
    return table;
}

std::string Operations::open_service_with_prompt(const std::string& prompt,
                                                 const std::string& service)
{
    const auto table = prompt_service_table(settings_.service_hosts);
    const auto found = table.find(core::unicode_lower(service));
    if (found == table.end()) {
        return "Service '" + service + "' non reconnu.";
    }
    const PromptService& page = found->second;
    try {
        // Without a browser window the keys would land in whatever window
        // has the focus: stop there.
        require(platform_.open_url(page.address), "");
        wait_->wait(PAGE_LOAD_WAIT);
        require(platform_.set_clipboard_text(prompt), "cannot set the clipboard: ");
        require_focus_elsewhere(platform_.keyboard_focus());
        const platform::ActionResult paste = platform_.send_paste();
        if (!paste.ok) {
            throw StepFailed{"cannot send the keys (" + paste.error + ")" + ON_THE_CLIPBOARD};
        }
        wait_->wait(PASTE_WAIT);
        const platform::ActionResult enter = platform_.send_enter();
        if (!enter.ok) {
            throw StepFailed{"cannot press Enter (" + enter.error +
                             "); the prompt is pasted: press Enter to send it"};
        }
        return "Opened " + page.display_name + " and typed prompt: " + prompt;
    } catch (const StepFailed& failed) {
        return "Error opening " + page.display_name + ": " + failed.message;
    } catch (const std::exception& error) {
        return "Error opening " + page.display_name + ": " + error.what();
    }
}

} // namespace operations

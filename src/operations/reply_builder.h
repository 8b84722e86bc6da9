#pragma once

#include <string>

namespace operations {

// The two reply builders the operations answer through. The program hands in
// the reply builder of `responses`; tests hand in one whose outputs show
// exactly which texts reached it.
class ReplyBuilder {
public:
    virtual ~ReplyBuilder() = default;
    virtual std::string get_success_response(const std::string& action,
                                             const std::string& details) = 0;
    virtual std::string get_error_response(const std::string& error_type) = 0;
};

} // namespace operations

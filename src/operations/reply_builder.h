#pragma once

// The reply builder interface the operations answer through.

#include "responses/responses.h"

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

// The program's reply builder behind the interface above.
class ResponsesReplyBuilder final : public ReplyBuilder {
public:
    explicit ResponsesReplyBuilder(const responses::Responses& responses) : responses_(responses) {}
    std::string get_success_response(const std::string& action, const std::string& details) override
    {
        return responses_.get_success_response(action, details);
    }
    std::string get_error_response(const std::string& error_type) override
    {
        return responses_.get_error_response(error_type);
    }

private:
    const responses::Responses& responses_;
};

} // namespace operations

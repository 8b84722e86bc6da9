#pragma once

// The tests' HTTP client: records each request and answers with one fixed
// response, at once, from any thread.

#include "monitors/http_client.h"

#include <mutex>
#include <vector>

namespace ka_test {

class RecordingHttpClient : public monitors::HttpClient {
public:
    explicit RecordingHttpClient(monitors::HttpResponse answer) : answer_(std::move(answer)) {}
    monitors::HttpResponse get(const monitors::HttpRequest& request, monitors::StopSignal&) override
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        return answer_;
    }
    std::vector<monitors::HttpRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    monitors::HttpResponse answer_;
    std::vector<monitors::HttpRequest> requests_;
};

} // namespace ka_test

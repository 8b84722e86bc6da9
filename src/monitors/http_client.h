#pragma once

// The HTTP seam: the monitors' only way to the network.

#include "monitors/stop_signal.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace monitors {

struct HttpRequest {
    std::string url;
    // Added to the address's query, in order.
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<std::pair<std::string, std::string>> headers;
    // The longest wait for the connection and for each part of the answer.
    std::chrono::milliseconds timeout{10000};
    // A longer answer is cut off and counts as no answer.
    std::int64_t max_body_bytes = 16 * 1024 * 1024;
};

struct HttpResponse {
    // The status of the final answer (after redirections); 0 without an answer.
    int status = 0;
    std::string body;
    // Why no answer came (no connection, time-out, certificate refused,
    // stopped); empty when an answer came, whatever its status.
    std::string error;

    bool answered() const { return error.empty(); }
};

// The monitors' only way to the network, so tests can point them at a
// server of their own.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // A GET on the calling thread; returns early, with an error, when `stop`
    // is requested while it waits.
    virtual HttpResponse get(const HttpRequest& request, StopSignal& stop) = 0;
};

// Qt Network with certificate checks on; usable from any thread (each request
// has its own access manager and event loop on the calling thread). A Qt
// application object must exist.
std::shared_ptr<HttpClient> make_qt_http_client();

} // namespace monitors

#pragma once

#include <QThread>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace monitors_test {

struct ServedRequest {
    std::string path;                           // without the query
    std::string query;                          // as sent, without "?"
    std::map<std::string, std::string> headers; // names in lower case
};

struct ServedReply {
    ServedReply() = default;
    ServedReply(int status_code, std::string text, std::string type = "text/plain")
        : status(status_code), body(std::move(text)), content_type(std::move(type))
    {
    }

    int status = 200;
    std::string body;
    std::string content_type = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    // Never answer (the connection stays open until the server stops).
    bool stall = false;
};

// A small HTTP/1.1 server on 127.0.0.1 with its own thread; the handler runs
// on that thread, one request at a time.
class TestHttpServer {
public:
    using Handler = std::function<ServedReply(const ServedRequest&)>;

    explicit TestHttpServer(Handler handler);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::string url(const std::string& path = "") const;
    int port() const { return port_; }
    std::vector<ServedRequest> requests() const;
    // Waits until at least `count` requests have arrived; false on time-out.
    bool wait_for_requests(std::size_t count, int timeout_ms = 5000) const;

private:
    class Thread;
    Handler handler_;
    Thread* thread_ = nullptr;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<ServedRequest> requests_;

    ServedReply serve(const ServedRequest& request);
};

} // namespace monitors_test

/*
 * Runs a small HTTP server for tests on a thread with its own Qt event loop. The constructor
 * starts the thread and blocks until the port is known. For each connection the thread gathers
 * bytes up to the blank line after the headers, parses them, records the request under the mutex,
 * calls the handler and writes its reply. Test threads read the record under the same mutex or
 * wait on the condition variable for more requests. The destructor ends the loop and joins the
 * thread before the shared members go away.
 */
#include "test_http_server.h"

#include "support/qt_application.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace monitors_test {

namespace {

// Qt needs an application object for event loops on worker threads.
[[maybe_unused]] const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(
    new ka_test::QtApplication<QCoreApplication>("ka_monitors_tests"));

const char* reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

class TestHttpServer::Thread : public QThread {
public:
    explicit Thread(TestHttpServer& owner) : owner_(owner) {}
    // Carries the port to the constructor, or 0 when listening failed. It must be set on both
    // paths, or the constructor would wait forever.
    std::promise<int> ready;

protected:
    void run() override
    {
        // The server lives on this thread's stack, so its signals are handled here. When exec()
        // returns it is destroyed together with its sockets, which also closes stalled
        // connections.
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            ready.set_value(0);
            return;
        }
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                auto handled = std::make_shared<bool>(false);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, buffer, handled] {
                                     buffer->append(socket->readAll());
                                     // Headers may arrive in several pieces, so parsing waits for
                                     // the blank line. The flag keeps later bytes on the same
                                     // connection from causing a second answer. A request body is
                                     // not waited for.
                                     if (*handled || !buffer->contains("\r\n\r\n")) {
                                         return;
                                     }
                                     *handled = true;
                                     answer(socket, *buffer);
                                 });
            }
        });
        ready.set_value(server.serverPort());
        exec();
    }

private:
    void answer(QTcpSocket* socket, const QByteArray& raw)
    {
        ServedRequest request;
        // For "GET /api?x=1 HTTP/1.1" the path becomes "/api" and the query "x=1". Splitting at
        // the line feed leaves a carriage return that trimmed() removes, and value() gives an
        // empty string where a part is missing.
        const QList<QByteArray> lines = raw.left(raw.indexOf("\r\n\r\n")).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        const QByteArray target = first.value(1);
        const auto question = target.indexOf('?');
        request.path = (question < 0 ? target : target.left(question)).toStdString();
        request.query = question < 0 ? std::string() : target.mid(question + 1).toStdString();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const auto colon = line.indexOf(':');
            // The first colon separates name and value, so a port in a Host value is kept. Lines
            // without a name are skipped, and a repeated header keeps its last value.
            if (colon > 0) {
                request.headers[line.left(colon).trimmed().toLower().toStdString()] =
                    line.mid(colon + 1).trimmed().toStdString();
            }
        }
        const ServedReply reply = owner_.serve(request);
        // The request is already recorded by now, so a test can still see a stalled one.
        if (reply.stall) {
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " +
                         reason_phrase(reply.status) + "\r\n";
        out += "Content-Type: " + QByteArray::fromStdString(reply.content_type) + "\r\n";
        out += "Content-Length: " + QByteArray::number(static_cast<qsizetype>(reply.body.size())) +
               "\r\n";
        for (const auto& [name, value] : reply.headers) {
            out +=
                QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
        }
        out += "Connection: close\r\n\r\n";
        out += QByteArray::fromStdString(reply.body);
        socket->write(out);
        // Qt sends the data still waiting to be written before it closes the connection.
        socket->disconnectFromHost();
    }

    TestHttpServer& owner_;
};

TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler))
{
    thread_ = new Thread(*this);
    // The future is taken before the thread starts, and get() returns once the server listens, so
    // url() is usable as soon as the constructor ends.
    auto ready = thread_->ready.get_future();
    thread_->start();
    port_ = ready.get();
}

TestHttpServer::~TestHttpServer()
{
    thread_->quit();
    thread_->wait();
    delete thread_;
}

std::string TestHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ServedRequest> TestHttpServer::requests() const
{
    // A copy is returned because the server thread may add requests at any moment.
    std::lock_guard lock(mutex_);
    return requests_;
}

bool TestHttpServer::wait_for_requests(std::size_t count, int timeout_ms) const
{
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so requests that arrived earlier count and a stray
    // wake-up does not end the wait.
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return requests_.size() >= count; });
}

ServedReply TestHttpServer::serve(const ServedRequest& request)
{
    {
        // The lock is released before the handler runs, so a handler can call requests() without a
        // deadlock.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    arrived_.notify_all();
    return handler_(request);
}

} // namespace monitors_test

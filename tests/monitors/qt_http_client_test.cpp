/*
 * Exercises the Qt HTTP client over real loopback connections, both plain and TLS. The tests fill
 * an HttpRequest, send it and then check the response, and where a recording server is used, also
 * what that server received. A reply with any HTTP status counts as answered, while a time-out, an
 * oversized body or a refused certificate does not. The plain server runs on a thread of its own,
 * and the TLS test starts one for its server, because get() blocks the test's thread until it has
 * a result.
 */
#include "test_http_server.h"

#include "monitors/http_client.h"

#include <QEventLoop>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace monitors;
using namespace monitors_test;
using namespace std::chrono_literals;

namespace {

class QtHttpClientTest : public ::testing::Test {
protected:
    // The stop signal is new and never raised here, so a request ends by its reply, its time-out
    // or another failure.
    HttpResponse get(HttpRequest request)
    {
        StopSignal stop;
        return http->get(request, stop);
    }
    std::shared_ptr<HttpClient> http = make_qt_http_client();
};

TEST_F(QtHttpClientTest, SendsParamsAndHeadersAndReturnsAnyStatus)
{
    TestHttpServer server([](const ServedRequest& request) {
        return request.path == "/missing" ? ServedReply(404, "not here")
                                          : ServedReply(200, "hello", "text/plain");
    });
    HttpRequest request;
    request.url = server.url("/api");
    request.params = {{"symbol", "ADAUSDT"}, {"q", "a b&c"}};
    request.headers = {{"User-Agent", "Mozilla/5.0 (compatible; FeedFetcher/1.0)"}};
    const HttpResponse ok = get(request);
    EXPECT_TRUE(ok.answered());
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "hello");
    ASSERT_EQ(server.requests().size(), 1u);
    // The space and the "&" inside the value arrive percent-encoded; a bare "&" would have split
    // "a b&c" into two parameters. The order of the parameters is kept.
    EXPECT_EQ(server.requests()[0].query, "symbol=ADAUSDT&q=a%20b%26c");
    // The lookup uses lower case because the server stores header names that way.
    EXPECT_EQ(server.requests()[0].headers.at("user-agent"),
              "Mozilla/5.0 (compatible; FeedFetcher/1.0)");

    request.url = server.url("/missing");
    request.params.clear();
    const HttpResponse missing = get(request);
    // A 404 still counts as an answer, with its status and body handed to the caller.
    EXPECT_TRUE(missing.answered()) << missing.error;
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not here");
}

TEST_F(QtHttpClientTest, TimeOutAndOversizedAnswersAreNoAnswer)
{
    TestHttpServer server([](const ServedRequest& request) {
        // The body is 65536 bytes, far over the limit of 1000 set for "/big". For "/stall" nothing
        // is sent back, so just the 200 ms time-out can end that request.
        ServedReply reply(200, std::string(64 * 1024, 'x'));
        reply.stall = request.path == "/stall";
        return reply;
    });
    HttpRequest slow;
    slow.url = server.url("/stall");
    slow.timeout = 200ms;
    const HttpResponse timed_out = get(slow);
    EXPECT_FALSE(timed_out.answered());
    EXPECT_EQ(timed_out.status, 0);

    HttpRequest big;
    big.url = server.url("/big");
    big.max_body_bytes = 1000;
    const HttpResponse cut = get(big);
    EXPECT_FALSE(cut.answered());
    // A body over the limit is dropped whole; the part already received is not handed out.
    EXPECT_TRUE(cut.body.empty());
}

TEST_F(QtHttpClientTest, AStopRequestedBeforehandSendsNothing)
{
    TestHttpServer server([](const ServedRequest&) { return ServedReply(200, "x"); });
    StopSignal stop;
    stop.request_stop();
    HttpRequest request;
    request.url = server.url("/");
    EXPECT_EQ(http->get(request, stop).error, "stopped");
    // The server records a request before answering it, so an empty list shows that none got
    // through.
    EXPECT_TRUE(server.requests().empty());
}

// A TLS server with a self-signed certificate: the client must refuse it.
class SelfSignedServer : public QTcpServer {
public:
    SelfSignedServer(QSslCertificate certificate, QSslKey key)
        : certificate_(std::move(certificate)), key_(std::move(key))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The override builds a QSslSocket because QTcpServer would create a plain one. The server
        // is its parent and frees it.
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate_);
        socket->setPrivateKey(key_);
        // The reply is written once the handshake is complete, so a client that accepted the
        // certificate would receive "secret" and fail the checks at the end.
        QObject::connect(socket, &QSslSocket::encrypted, socket, [socket] {
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret");
        });
        socket->startServerEncryption();
    }

private:
    QSslCertificate certificate_;
    QSslKey key_;
};

TEST_F(QtHttpClientTest, CertificatesAreChecked)
{
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "no TLS backend";
    }
    const QString dir = QString(KA_TEST_SOURCE_DIR) + "/fixtures/tls/";
    QFile cert_file(dir + "localhost.crt");
    QFile key_file(dir + "localhost.key");
    ASSERT_TRUE(cert_file.open(QIODevice::ReadOnly) && key_file.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(cert_file.readAll());
    const QSslKey key(key_file.readAll(), QSsl::Rsa);

    std::promise<int> port;
    // The server is created inside the thread so that the event loop started there handles its
    // connections. The port is passed on after listen(), since it is not known before, and the
    // test waits for it before it builds the address.
    QThread* thread = QThread::create([&] {
        SelfSignedServer server(certificate, key);
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        QEventLoop loop;
        loop.exec();
    });
    thread->start();
    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(port.get_future().get()) + "/";
    request.timeout = 5s;
    const HttpResponse response = get(request);
    // The thread must have finished before it is deleted and before the certificate, key and
    // promise it uses by reference go out of scope.
    thread->quit();
    thread->wait();
    delete thread;

    EXPECT_FALSE(response.answered());
    EXPECT_EQ(response.body, "");
}

} // namespace

/*
 * Carries out a blocking GET on top of Qt's asynchronous network classes. get() starts the
 * request, runs a local event loop until the reply finishes, and sorts the outcome into an answer
 * or an error text. Time-out, size limit and stop all end the reply early, which ends the loop as
 * well. The client keeps no state between calls.
 */
#include "monitors/http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace monitors {

namespace {

class QtHttpClient final : public HttpClient {
public:
    HttpResponse get(const HttpRequest& request, StopSignal& stop) override
    {
        HttpResponse response;
        if (stop.stop_requested()) {
            response.error = "stopped";
            return response;
        }

        QUrl url(QString::fromStdString(request.url));
        if (!request.params.empty()) {
            // Starts from the query already in the address, so the parameters are added to it and
            // do not replace it.
            QUrlQuery query(url);
            for (const auto& [key, value] : request.params) {
                query.addQueryItem(QString::fromStdString(key), QString::fromStdString(value));
            }
            url.setQuery(query);
        }
        QNetworkRequest qrequest(url);
        for (const auto& [name, value] : request.headers) {
            qrequest.setRawHeader(QByteArray::fromStdString(name),
                                  QByteArray::fromStdString(value));
        }
        qrequest.setTransferTimeout(static_cast<int>(request.timeout.count()));
        // Redirections are followed, but not from https down to http.
        qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::NoLessSafeRedirectPolicy);

        QNetworkAccessManager manager;
        // Declared after the manager, so the reply is destroyed first; the manager owns its
        // replies and would otherwise delete this one a second time.
        std::unique_ptr<QNetworkReply> reply(manager.get(qrequest));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        bool too_long = false;
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                         [&too_long, &request, raw = reply.get()](qint64 received, qint64) {
                             // A body of exactly the limit passes. The flag keeps abort() to one
                             // call and later tells this case from other cancelled requests.
                             if (received > request.max_body_bytes && !too_long) {
                                 too_long = true;
                                 raw->abort();
                             }
                         });
        {
            // The abort is posted to this thread's loop: a reply may only be
            // touched by the thread it belongs to.
            QNetworkReply* raw = reply.get();
            StopAction abort_on_stop(stop, [raw] {
                QMetaObject::invokeMethod(
                    raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
            });
            // If the reply has already finished, its signal has passed and nothing would end the
            // loop.
            if (!reply->isFinished()) {
                loop.exec();
            }
        }

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // Errors from 200 on stand for an HTTP status, which is an answer.
        const bool answered = status.isValid() && status.toInt() > 0 &&
                              (error == QNetworkReply::NoError || error >= 200);
        // Tested first, because the abort would otherwise be reported as a plain cancelled
        // request.
        if (too_long) {
            response.error =
                "answer longer than " + std::to_string(request.max_body_bytes) + " bytes";
        } else if (answered) {
            response.status = status.toInt();
            response.body = reply->readAll().toStdString();
        } else {
            response.error = stop.stop_requested() ? "stopped" : reply->errorString().toStdString();
            // HttpResponse::answered() takes an empty error for an answer, so a failure must carry
            // some text.
            if (response.error.empty()) {
                response.error = "no answer";
            }
        }
        return response;
    }
};

} // namespace

std::shared_ptr<HttpClient> make_qt_http_client()
{
    return std::make_shared<QtHttpClient>();
}

} // namespace monitors

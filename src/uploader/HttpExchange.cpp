#include "HttpExchange.h"

#include "shared/Scheduler.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace uploader {
namespace {

// The reply's own buffer: with it full, Qt stops reading the socket until we take more.
constexpr qint64 replyBufferSize = 256 * 1024;

// An answer whose body is not wanted is drained up to this, then the connection is dropped:
// the status is all that counts, and a peer streaming without end costs nothing more.
constexpr qint64 discardLimit = 64 * 1024;

struct Exchange {
    HttpOutcome outcome;
    qint64 answerLimit = 0;
    qint64 discarded = 0;
    std::unique_ptr<vantrel::ScheduledTask> timer;
    std::unique_ptr<vantrel::ScheduledTask> headTimer;
    std::function<void(HttpOutcome)> done;
};

void takeAnswer(Exchange& exchange, QNetworkReply& reply)
{
    if (exchange.outcome.answerTooLarge || !reply.isOpen())
        return;
    if (exchange.answerLimit <= 0) {
        exchange.discarded += reply.skip(reply.bytesAvailable());
        if (exchange.discarded > discardLimit)
            reply.abort();
        return;
    }
    QByteArray& body = exchange.outcome.body;
    body += reply.read(exchange.answerLimit + 1 - body.size());
    if (body.size() > exchange.answerLimit) {
        exchange.outcome.answerTooLarge = true;
        body = QByteArray();
        reply.abort();
    }
}

} // namespace

void sendHttp(QNetworkAccessManager& network, vantrel::Scheduler& scheduler,
              const HttpRequestSpec& spec, std::function<void(HttpOutcome)> done)
{
    QNetworkRequest request(spec.url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A peer's redirect would send our requests, and their bodies, wherever it names.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : spec.headers)
        request.setRawHeader(name, value);

    QNetworkReply* reply = spec.method == "GET"
                               ? network.get(request)
                               : network.sendCustomRequest(request, spec.method, spec.body);
    reply->setReadBufferSize(replyBufferSize);

    auto exchange = std::make_shared<Exchange>();
    exchange->answerLimit = spec.answerLimit;
    exchange->done = std::move(done);
    QPointer<QNetworkReply> guard(reply);
    std::weak_ptr<Exchange> weak = exchange;
    auto endInTime = [weak, guard] {
        const auto exchange = weak.lock();
        if (!exchange || !guard || guard->isFinished())
            return;
        exchange->outcome.timedOut = true;
        guard->abort();
    };
    exchange->timer = scheduler.schedule(spec.timeout, endInTime);
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [exchange, &scheduler, endInTime, deadline = spec.headDeadline] {
                         if (!exchange->headTimer)
                             exchange->headTimer = scheduler.schedule(deadline, endInTime);
                     });

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [exchange, reply] {
        if (exchange->headTimer)
            exchange->headTimer->cancel();
        // A declared length past the limit is refused before any of it arrives.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (exchange->answerLimit > 0 && length.isValid() &&
            length.toLongLong() > exchange->answerLimit) {
            exchange->outcome.answerTooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [exchange, reply] { takeAnswer(*exchange, *reply); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange, reply] {
        exchange->timer.reset();
        exchange->headTimer.reset();
        takeAnswer(*exchange, *reply);
        HttpOutcome& outcome = exchange->outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!outcome.timedOut && status.isValid())
            outcome.status = status.toInt();
        else
            outcome.error = reply->error();
        if (outcome.answerTooLarge)
            outcome.body = QByteArray();
        reply->deleteLater();
        if (exchange->done)
            std::exchange(exchange->done, {})(std::move(outcome));
    });
}

} // namespace uploader

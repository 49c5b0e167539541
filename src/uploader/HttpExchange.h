#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include <QObject>

namespace vantrel {
class Scheduler;
}

namespace uploader {

// One HTTP/1.1 request to a Vantrel as the uploader sends it: plain HTTP straight to the host
// (no cache, no proxy, no redirect followed), one request per connection, ended by its own
// timer, reading at most answerLimit bytes of the answer's body (the rest is never held).
// The answer's head is at most 64 KiB and must be complete within headDeadline of its first
// byte; past either the connection is dropped and the request fails as a network error: a
// peer that streams header lines without end holds neither a core nor memory for long, while
// a Vantrel that takes long to answer a large batch is bounded by timeout alone.
struct HttpRequestSpec {
    QByteArray method = "GET";
    QUrl url;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds timeout{5000};
    std::chrono::milliseconds headDeadline{10000};
    qint64 answerLimit = 0; // 0: the body is discarded as it arrives, and dropped past 64 KiB
};

struct HttpOutcome {
    std::optional<int> status; // an HTTP answer came, with this status
    QNetworkReply::NetworkError error = QNetworkReply::NoError; // without status: why not
    bool timedOut = false;       // our timer ended it; counts as no answer whatever came
    bool answerTooLarge = false; // the body went past answerLimit; body holds nothing
    QByteArray body;
};

// The most bytes of an answer's head (status line and header lines) that are read.
constexpr qint64 httpHeadLimit = 64 * 1024;

// Owns the connections of the requests sent through it, on its own thread: destroying it ends
// them without an outcome. A subclass may watch each request as it goes out.
class HttpClient : public QObject {
public:
    using QObject::QObject;
    virtual void willSend(const HttpRequestSpec& spec) { (void)spec; }
};

// Starts the request on client and calls done on the calling thread once with the outcome;
// done is not called when client is destroyed first. The timers run on scheduler, which must
// belong to the calling thread.
void sendHttp(HttpClient& client, vantrel::Scheduler& scheduler, const HttpRequestSpec& spec,
              std::function<void(HttpOutcome)> done);

} // namespace uploader

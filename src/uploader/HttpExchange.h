#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace vantrel {
class Scheduler;
}

namespace uploader {

// One HTTP request to a Vantrel as the uploader sends it: straight to the network (no cache,
// no proxy, no redirect followed), ended by its own timer, and reading at most answerLimit
// bytes of the answer's body (the rest is never held). The answer's head must be complete within
// headDeadline of the request having gone out, else the request ends as one that timed out: a
// peer that streams header lines without end holds neither a core nor memory for long.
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

// Starts the request on network (which must live on the calling thread) and calls done there
// once with the outcome. The timer runs on scheduler, which must belong to the same thread.
// done is not called when network is destroyed first.
void sendHttp(QNetworkAccessManager& network, vantrel::Scheduler& scheduler,
              const HttpRequestSpec& spec, std::function<void(HttpOutcome)> done);

} // namespace uploader

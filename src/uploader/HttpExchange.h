#pragma once

#include "uploader/HttpAnswerReader.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vantrel {
class Scheduler;
class ScheduledTask;
class SerialQueue;
} // namespace vantrel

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

// What came of a request. An answer counts only when it was read whole (HttpAnswerReader): one
// cut short, broken in its framing or past its limit gives no status.
struct HttpOutcome {
    std::optional<int> status; // a whole HTTP answer came, with this status
    QNetworkReply::NetworkError error = QNetworkReply::NoError; // without status: why not
    bool timedOut = false;       // our timer ended it; counts as no answer whatever came
    bool answerTooLarge = false; // the body went past answerLimit
    QByteArray body;
};

// Sends requests on a thread of its own, where their connections live and their answers are
// read and de-chunked, so that no answer, of any size or shape, holds the thread that sends.
// That thread, the one the client is made on, keeps the requests' timers and hears their
// outcomes. Destroying the client ends every request without an outcome. A subclass may watch
// each request as it goes out (on the sending thread).
class HttpClient : public QObject {
public:
    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;
    virtual void willSend(const HttpRequestSpec& spec) { (void)spec; }

private:
    friend void sendHttp(HttpClient&, vantrel::Scheduler&, const HttpRequestSpec&,
                         std::function<void(HttpOutcome)>);
    struct Pending;
    struct Connection;
    using Id = std::uint64_t;

    // The sending thread.
    void send(vantrel::Scheduler& scheduler, const HttpRequestSpec& spec,
              std::function<void(HttpOutcome)> done);
    void headBegan(Id id);
    void headEnded(Id id);
    void finish(Id id, HttpOutcome outcome);
    void giveUp(Id id);
    // The client's own thread.
    void open(Id id, const HttpRequestSpec& spec);
    void read(Id id);
    void failed(Id id, QAbstractSocket::SocketError error);
    void close(Id id, HttpOutcome outcome);
    void drop(Id id);

    std::unique_ptr<vantrel::SerialQueue> m_queue;
    std::unordered_map<Id, std::unique_ptr<Pending>> m_pending; // by the sending thread
    Id m_nextId = 0;
    std::unordered_map<Id, std::unique_ptr<Connection>> m_connections; // by the client's thread
};

// Starts the request on client and calls done on the calling thread, the client's, once with
// the outcome; done is not called when client is destroyed first. The timers run on scheduler,
// which must belong to the calling thread.
void sendHttp(HttpClient& client, vantrel::Scheduler& scheduler, const HttpRequestSpec& spec,
              std::function<void(HttpOutcome)> done);

} // namespace uploader

#pragma once

#include "uploader/Inventory.h"
#include "uploader/WaveformPayloadBuilder.h"

#include <QFuture>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

#include "uploader/HttpExchange.h"

namespace vantrel {
class Scheduler;
}

namespace uploader {

struct HttpOutcome;

// The uploader's HTTP client for Vantrel's web service: what a Vantrel holds and lacks, removals,
// and waveform deliveries, each a request with its own time limit. Keeps no memory of targets;
// callers keep what was sent where.
//
// Main thread only (the HTTP client's thread). Results come back as futures that finish on that
// thread; continue them with then(context, ...). Answers are read on the client's own thread and
// parsed, as JSON and gzip of large batches are made, on the global thread pool.
class WaveformSender : public QObject {
    Q_OBJECT
public:
    // A request that could not be formed or an answer that was not taken. message is the
    // operator's text; statusCode the HTTP status of an answer other than 200.
    struct Failure {
        QString message;
        std::optional<int> statusCode;
    };
    // No answer came: the connection failed, or our timer ended the request (timedOut).
    struct TransportError {
        QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
        bool timedOut = false;
    };

    struct Timeouts {
        std::chrono::milliseconds read{5000}; // inventory and needed
        std::chrono::milliseconds remove{15000};
        std::chrono::milliseconds batch{180000};
        std::chrono::milliseconds single{30000}; // one item where the batch route is missing
        std::chrono::milliseconds head{10000};   // an answer's head, from its first byte
    };
    // What one request may carry, inside what Vantrel's web service takes.
    struct Limits {
        qint64 answerBytes = 8 * 1024 * 1024; // inventory and needed answers read
        qint64 wireBytes = 16 * 1024 * 1024;  // a batch body as sent
        qint64 jsonBytes = 24'000'000;        // a batch body before compression
        std::size_t itemsPerRequest = 4096;
        qint64 removeBytes = 60 * 1024; // one removal body
    };
    struct Options {
        vantrel::Scheduler* scheduler = nullptr; // timers; the system's when absent
        Timeouts timeouts;
        Limits limits;
    };

    // Sets network to use no proxy: Vantrels are on this machine or the LAN.
    explicit WaveformSender(HttpClient& network, Options options);
    explicit WaveformSender(HttpClient& network);
    ~WaveformSender() override;

    // http://host:port/path from a host text ("10.0.0.5", "10.0.0.5:9000", "::1", a URL) and a
    // default port; ports 1024 to 65535 only. Nothing when no URL can be formed.
    static std::optional<QUrl> makeURL(const QString& hostText, int defaultPort,
                                       const QString& path);

    // What the Vantrel of uploadURL holds; null when no usable answer came, empty when it holds
    // nothing.
    QFuture<Inventory> fetchInventory(const QUrl& uploadURL);
    // The paths the Vantrel asked for; empty on any failure.
    QFuture<QStringList> fetchNeeded(const QUrl& uploadURL);
    // Asks the Vantrel to drop the waveforms of paths (blank ones ignored; none: no request),
    // in bodies small enough for it. Fails with Failure or TransportError.
    QFuture<void> removePaths(const QStringList& paths, const QUrl& uploadURL);
    // Delivers the bodies in batch requests inside Limits, one after another; where the Vantrel
    // has no batch route, one request per body, in order. Finishes when every body is taken;
    // fails with Failure or TransportError at the first refusal.
    QFuture<void> sendBatch(std::vector<WaveformPayloadBuilder::Body> bodies,
                            const QUrl& uploadURL);
    QFuture<void> sendBatch(WaveformPayloadBuilder::SharedBodies bodies, const QUrl& uploadURL);
    // One waveform POST of a JSON text, gzip when that is shorter.
    QFuture<void> makeJSONPost(const QUrl& url, const QByteArray& json,
                               std::chrono::milliseconds timeout);

    // The operator's text for what a removal or delivery failed with.
    static QString failureText(const std::exception_ptr& error);

private:
    struct BatchRun;
    struct WireBody {
        QByteArray bytes;
        bool gzip = false;
    };
    // One batch request and how many bodies it holds.
    struct BatchRequest {
        WireBody wire;
        std::size_t count = 0;
    };
    // The requests of the bodies from some first one up to end.
    struct Parts {
        std::vector<WireBody> wire;
        std::size_t end = 0;
    };

    template <typename T>
    QFuture<T> fetch(const QUrl& uploadURL, const QString& path, T (*read)(const HttpOutcome&));
    static WireBody wireBody(const QByteArray& json);
    static std::exception_ptr postFailure(const HttpOutcome& outcome);
    void post(const QUrl& url, const WireBody& body, std::chrono::milliseconds timeout,
              std::function<void(HttpOutcome)> done);
    void removeNext(std::shared_ptr<BatchRun> run);
    static BatchRequest batchRequest(const WaveformPayloadBuilder::SharedBodies& bodies,
                                     std::size_t first, std::size_t maxItems,
                                     std::int64_t maxBytes);
    static Parts partsFrom(const WaveformPayloadBuilder::SharedBodies& bodies, std::size_t first,
                           const Limits& limits);
    void makeParts(std::shared_ptr<BatchRun> run);
    void sendNextPart(std::shared_ptr<BatchRun> run);
    void sendNextSingle(std::shared_ptr<BatchRun> run);

    HttpClient& m_network;
    vantrel::Scheduler& m_scheduler;
    Timeouts m_timeouts;
    Limits m_limits;
};

} // namespace uploader

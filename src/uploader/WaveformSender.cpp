/*
 * Sends waveforms, removals and plain JSON to a Vantrel over HTTP and reads back its inventory and
 * the paths it needs. A batch runs in a loop: makeParts has a worker build and compress the next
 * requests, sendNextPart posts them one after another, and makeParts runs again until the bodies
 * are used up or a request fails. The steps of one send share a BatchRun, whose promise completes
 * the caller's future. Errors arrive there as Failure or TransportError, and failureText turns
 * either into display text.
 */
#include "WaveformSender.h"

#include "uploader/HttpExchange.h"

#include "shared/GzipCodec.h"
#include "shared/JsonWriter.h"
#include "shared/Scheduler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>
#include <memory>

namespace uploader {

using Body = WaveformPayloadBuilder::Body;

namespace {

constexpr int lowestPort = 1024;
constexpr int highestPort = 65535;

bool usablePort(qint64 port)
{
    return port >= lowestPort && port <= highestPort;
}

// A decimal integer with an optional sign, nothing else; nothing when it is not one.
std::optional<qint64> decimalInteger(QStringView text)
{
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Capped at 2^40 on every digit, so a long run of digits cannot overflow: the largest
        // intermediate value is about 1.1e13. The capped value is still far above the highest
        // port, so usablePort refuses it.
        value = std::min<qint64>(value * 10 + (c.unicode() - u'0'), qint64(1) << 40);
    }
    return negative ? -value : value;
}

// The upload URL with another path: scheme, host, port and query kept.
std::optional<QUrl> routeURL(const QUrl& uploadURL, const QString& path)
{
    if (!uploadURL.isValid() || uploadURL.host().isEmpty())
        return std::nullopt;
    QUrl url = uploadURL;
    url.setPath(path);
    return url;
}

// The promise is shared because QPromise can only be moved, while the std::function callbacks that
// capture it must be copyable. If the last holder goes away before finish(), the future ends
// cancelled.
template <typename T> std::shared_ptr<QPromise<T>> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T> QFuture<T> finished(T value)
{
    auto promise = startedPromise<T>();
    promise->addResult(std::move(value));
    promise->finish();
    return promise->future();
}

QFuture<void> failed(std::exception_ptr error)
{
    auto promise = startedPromise<void>();
    promise->setException(error);
    promise->finish();
    return promise->future();
}

// What Vantrel's web service answers a Host it does not serve (a name outside the LAN's).
constexpr int misdirected = 421;

QString misdirectedText()
{
    return QStringLiteral("Vantrel 不接受用这个名字连接，请改用它的 IP 地址");
}

std::optional<QJsonObject> answerObject(const HttpOutcome& outcome)
{
    if (outcome.status != 200)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(outcome.body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// Null means there was no usable answer: a status other than 200, or a body that is not a JSON
// object. An answer whose "files" is missing, is not an object or holds a value that is not a
// string gives an empty inventory instead. The values are all checked before the first is taken,
// so a malformed table is never used in part. Names are trimmed and lowered, and of two that
// become equal the later one wins.
Inventory readInventory(const HttpOutcome& outcome)
{
    const std::optional<QJsonObject> answer = answerObject(outcome);
    if (!answer)
        return nullptr;
    QHash<QString, QString> files;
    const QJsonValue held = answer->value(QLatin1String("files"));
    if (!held.isObject())
        return makeInventory({});
    const QJsonObject object = held.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!it.value().isString())
            return makeInventory({});
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = it.key().trimmed().toLower();
        const QString fingerprint = it.value().toString().trimmed();
        if (!name.isEmpty() && !fingerprint.isEmpty())
            files.insert(name, fingerprint);
    }
    return makeInventory(std::move(files));
}

// A single entry that is not a string discards the whole list, while blank entries are merely
// skipped. A failed request also gives an empty list, so the caller cannot tell it from a Vantrel
// that needs nothing.
QStringList readNeeded(const HttpOutcome& outcome)
{
    const std::optional<QJsonObject> answer = answerObject(outcome);
    if (!answer)
        return {};
    const QJsonValue listed = answer->value(QLatin1String("paths"));
    if (!listed.isArray())
        return {};
    const QJsonArray array = listed.toArray();
    QStringList paths;
    for (const QJsonValue& entry : array) {
        if (!entry.isString())
            return {};
        const QString path = entry.toString().trimmed();
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

QByteArray jsonString(const QString& text)
{
    vantrel::JsonWriter json;
    json.value(text);
    return json.take();
}

// {"path": first, "paths": [...]} bodies of at most limit bytes each, in path order; a path too
// long for any body is left out.
std::vector<QByteArray> removalBodies(const QStringList& paths, qint64 limit)
{
    // The 20 bytes around the paths; the - 1 drops the literal's closing NUL. The first path of a
    // body is written twice, under "path" and in "paths", and so costs 2 * text, while each later
    // one costs its text and a comma. With a limit of 100 and two paths of 30 bytes each, the
    // first makes 80, the second would make 111, and so it starts a new body.
    constexpr qint64 frame = sizeof R"({"path":,"paths":[]})" - 1;
    std::vector<QByteArray> bodies;
    QStringList part;
    qint64 size = 0;
    auto flush = [&] {
        if (part.isEmpty())
            return;
        vantrel::JsonWriter json;
        json.beginObject().field("path", part.front()).key("paths").beginArray();
        for (const QString& path : part)
            json.value(path);
        json.endArray().endObject();
        bodies.push_back(json.take());
        part.clear();
    };
    for (const QString& path : paths) {
        // Measured as JSON, with quotes and escapes, because that is what counts towards the
        // limit.
        const qint64 text = jsonString(path).size();
        // A path no body can carry would only have the Vantrel refuse the body, and with it the
        // paths after it; it is left out.
        if (frame + 2 * text > limit)
            continue;
        if (!part.isEmpty() && size + 1 + text > limit)
            flush();
        if (part.isEmpty())
            size = frame + 2 * text;
        else
            size += 1 + text;
        part << path;
    }
    flush();
    return bodies;
}

} // namespace

// The state of one removal or one batch, kept alive by the callbacks that hold it. Only one
// request of a run is under way at a time, and next is advanced before that request is sent.
struct WaveformSender::BatchRun {
    QPromise<void> promise;
    QUrl url;                      // of the batch or removal requests
    QUrl uploadURL;                // of single items
    std::vector<QByteArray> items; // the removal bodies
    WaveformPayloadBuilder::SharedBodies bodies;
    std::size_t partsFrom = 0;   // the first body of parts
    std::size_t partsEnd = 0;    // the first body after parts
    std::vector<WireBody> parts; // batch requests of bodies[partsFrom, partsEnd), as sent
    std::size_t next = 0;        // of items, parts or, one by one, bodies
    bool delivered = false;      // a batch request was taken
};

WaveformSender::WaveformSender(HttpClient& network, Options options)
    : m_network(network)
    , m_scheduler(options.scheduler ? *options.scheduler : vantrel::Scheduler::system())
    , m_timeouts(options.timeouts)
    , m_limits(options.limits)
{
}

WaveformSender::WaveformSender(HttpClient& network)
    : WaveformSender(network, Options{})
{
}

WaveformSender::~WaveformSender() = default;

std::optional<QUrl> WaveformSender::makeURL(const QString& hostText, int defaultPort,
                                            const QString& path)
{
    const QString text = hostText.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const bool isURL = text.contains(QLatin1String("://"));

    QString host = text;
    qint64 port = defaultPort;
    bool ownPort = false;
    // Exactly one colon marks a port. "::1" has two, so it is taken whole as an IPv6 address with
    // the default port.
    if (!isURL && text.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        const std::optional<qint64> written = decimalInteger(QStringView(text).mid(colon + 1));
        if (written && usablePort(*written) && colon > 0) {
            host = text.left(colon);
            port = *written;
            ownPort = true;
        }
    }
    if (!ownPort && !usablePort(port))
        return std::nullopt;

    QUrl url;
    if (isURL) {
        url = QUrl(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        url.setScheme(QStringLiteral("http"));
        // port() is -1 only when the URL names none. An explicit 80 is kept here and then refused
        // by the range check.
        if (url.port() == -1)
            url.setPort(int(port));
        if (!usablePort(url.port()))
            return std::nullopt;
        url.setQuery(QString());
        url.setFragment(QString());
    } else {
        // An IPv6 literal comes bare; QUrl writes it in brackets. A text with ":" that is no
        // address (a port that was refused) is no host.
        url.setScheme(QStringLiteral("http"));
        url.setHost(host, QUrl::StrictMode);
        url.setPort(int(port));
    }
    url.setPath(path);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// A GET of one of the upload URL's routes whose answer, read to the answer limit, read turns
// into the result; without a URL, the result of no answer.
template <typename T>
QFuture<T> WaveformSender::fetch(const QUrl& uploadURL, const QString& path,
                                 T (*read)(const HttpOutcome&))
{
    const std::optional<QUrl> url = routeURL(uploadURL, path);
    if (!url)
        return finished<T>(read(HttpOutcome{}));
    auto promise = startedPromise<T>();
    HttpRequestSpec spec;
    spec.url = *url;
    spec.timeout = m_timeouts.read;
    spec.headDeadline = m_timeouts.head;
    spec.answerLimit = m_limits.answerBytes;
    // The answer passes through two threads: this callback hands it to the pool for parsing, and
    // the continuation returns to the sender's thread to complete the promise. read is a plain
    // function that gets only the outcome, so the worker does not touch the sender. Passing self
    // as the context also keeps the continuation from running once the sender is destroyed.
    sendHttp(
        m_network, m_scheduler, spec,
        [self = QPointer<WaveformSender>(this), promise, read](HttpOutcome outcome) {
            if (!self)
                return; // the future ends cancelled
            // An answer of megabytes takes a while to parse: not on this thread.
            QtConcurrent::run(QThreadPool::globalInstance(), [read, outcome = std::move(outcome)] {
                return read(outcome);
            }).then(self.get(), [promise](T result) {
                promise->addResult(std::move(result));
                promise->finish();
            });
        });
    return promise->future();
}

QFuture<Inventory> WaveformSender::fetchInventory(const QUrl& uploadURL)
{
    return fetch(uploadURL, QStringLiteral("/api/waveform/inventory"), &readInventory);
}

QFuture<QStringList> WaveformSender::fetchNeeded(const QUrl& uploadURL)
{
    return fetch(uploadURL, QStringLiteral("/api/waveform/needed"), &readNeeded);
}

// Paths are trimmed and blank ones dropped. With nothing left the future is already finished and
// no request goes out, even if the URL is unusable.
QFuture<void> WaveformSender::removePaths(const QStringList& paths, const QUrl& uploadURL)
{
    QStringList kept;
    for (const QString& path : paths)
        if (const QString trimmed = path.trimmed(); !trimmed.isEmpty())
            kept << trimmed;
    if (kept.isEmpty())
        return QtFuture::makeReadyFuture();
    const std::optional<QUrl> url = routeURL(uploadURL, QStringLiteral("/api/waveform/remove"));
    if (!url)
        return failed(std::make_exception_ptr(Failure{QStringLiteral("地址不对"), std::nullopt}));

    auto run = std::make_shared<BatchRun>();
    run->promise.start();
    run->url = *url;
    // May be empty when every path is too long for a body; removeNext then finishes the future at
    // once, as a success.
    run->items = removalBodies(kept, m_limits.removeBytes);
    QFuture<void> future = run->promise.future();
    removeNext(run);
    return future;
}

// Posts one removal body and calls itself again from the callback after a 200. The first failure
// ends the run: later bodies are not sent, and those already accepted are not undone.
void WaveformSender::removeNext(std::shared_ptr<BatchRun> run)
{
    if (run->next == run->items.size()) {
        run->promise.finish();
        return;
    }
    HttpRequestSpec spec;
    spec.method = "POST";
    spec.url = run->url;
    spec.body = run->items[run->next++];
    spec.headers = {{"Content-Type", "application/json"}};
    spec.timeout = m_timeouts.remove;
    spec.headDeadline = m_timeouts.head;
    sendHttp(m_network, m_scheduler, spec, [this, run](const HttpOutcome& outcome) {
        if (outcome.status == 200)
            return removeNext(run);
        if (outcome.status == misdirected)
            run->promise.setException(
                std::make_exception_ptr(Failure{misdirectedText(), outcome.status}));
        else if (outcome.status || outcome.error == QNetworkReply::ProtocolFailure)
            run->promise.setException(std::make_exception_ptr(
                Failure{QStringLiteral("Vantrel 没有处理删除"), std::nullopt}));
        else
            run->promise.setException(
                std::make_exception_ptr(TransportError{outcome.error, outcome.timedOut}));
        run->promise.finish();
    });
}

// Compresses only when that makes the body smaller. Short documents often grow under gzip, whose
// header and trailer alone take 18 bytes, and those go out plain.
WaveformSender::WireBody WaveformSender::wireBody(const QByteArray& json)
{
    try {
        QByteArray compressed = vantrel::GzipCodec::compress(json);
        if (compressed.size() < json.size())
            return {std::move(compressed), true};
    } catch (const vantrel::GzipCodec::Error&) {
        // Sent as it is.
    }
    return {json, false};
}

QFuture<void> WaveformSender::sendBatch(std::vector<Body> bodies, const QUrl& uploadURL)
{
    WaveformPayloadBuilder::SharedBodies shared;
    shared.reserve(bodies.size());
    // Each Body is moved into its shared pointer, so the value arrays are not copied on the way to
    // the other overload.
    for (Body& body : bodies)
        shared.push_back(std::make_shared<const Body>(std::move(body)));
    return sendBatch(std::move(shared), uploadURL);
}

QFuture<void> WaveformSender::sendBatch(WaveformPayloadBuilder::SharedBodies bodies,
                                        const QUrl& uploadURL)
{
    if (bodies.empty())
        return QtFuture::makeReadyFuture();
    const std::optional<QUrl> url = routeURL(uploadURL, QStringLiteral("/api/waveform/batch"));
    if (!url)
        return failed(std::make_exception_ptr(Failure{QStringLiteral("地址不对"), std::nullopt}));

    auto run = std::make_shared<BatchRun>();
    run->promise.start();
    run->url = *url;
    run->uploadURL = uploadURL;
    run->bodies = std::move(bodies);
    QFuture<void> future = run->promise.future();
    makeParts(run);
    return future;
}

// Builds one request from the bodies starting at first and reports how many it took. If gzip fails
// or saves nothing, writeBatch runs a second time with the same arguments and collects the plain
// text. Since its choice depends only on the plain sizes, the count comes out the same.
WaveformSender::BatchRequest
WaveformSender::batchRequest(const WaveformPayloadBuilder::SharedBodies& bodies, std::size_t first,
                             std::size_t maxItems, std::int64_t maxBytes)
{
    // Compressed as it is written; the plain document is made only where gzip does not pay.
    std::size_t count = 0;
    try {
        vantrel::GzipCodec::Writer gzip;
        count = WaveformPayloadBuilder::writeBatch(bodies, first, maxItems, maxBytes,
                                                   [&](QByteArrayView text) { gzip.write(text); });
        const std::int64_t plainSize = gzip.written();
        QByteArray compressed = gzip.finish();
        if (compressed.size() < plainSize)
            return {{std::move(compressed), true}, count};
    } catch (const vantrel::GzipCodec::Error&) {
        // Sent as it is.
    }
    QByteArray plain;
    count = WaveformPayloadBuilder::writeBatch(bodies, first, maxItems, maxBytes,
                                               [&](QByteArrayView text) { plain += text; });
    return {{std::move(plain), false}, count};
}

// Fixes which bodies this round covers, then splits them into requests small enough to send. With
// 50 items over the wire limit, add tries 25 and 25; a half still too large becomes 12 and 13. The
// first half is always added before the second, so the requests keep the order of the bodies. A
// single item cannot be split and goes whatever its size.
WaveformSender::Parts WaveformSender::partsFrom(const WaveformPayloadBuilder::SharedBodies& bodies,
                                                std::size_t first, const Limits& limits)
{
    // As many items as one request takes (one always goes), halved until each request fits on
    // the wire.
    BatchRequest request = batchRequest(bodies, first, limits.itemsPerRequest, limits.jsonBytes);
    Parts parts{{}, first + request.count};
    std::function<void(std::size_t, BatchRequest)> add = [&](std::size_t from, BatchRequest made) {
        if (made.wire.bytes.size() <= limits.wireBytes || made.count == 1) {
            parts.wire.push_back(std::move(made.wire));
            return;
        }
        const std::size_t count = made.count;
        // Frees the oversized request before its halves are built, so the recursion does not hold
        // the bytes of every level at once.
        made = {};
        // No byte limit applies to the halves. With one, writeBatch could stop before the count
        // asked for, and the items in between would be in no request although parts.end already
        // covers them.
        constexpr std::int64_t anySize = std::numeric_limits<std::int64_t>::max();
        add(from, batchRequest(bodies, from, count / 2, anySize));
        add(from + count / 2, batchRequest(bodies, from + count / 2, count - count / 2, anySize));
    };
    add(first, std::move(request));
    return parts;
}

void WaveformSender::makeParts(std::shared_ptr<BatchRun> run)
{
    // Each request's JSON and gzip take a while: made off the main thread, one request's worth at
    // a time, so that a show's worth of documents never waits in memory at once.
    const Limits limits = m_limits;
    const std::size_t first = run->partsEnd;
    // The worker gets its own vector of pointers, which shares the bodies without copying them.
    // The continuation runs in the sender's thread, so the run's fields are changed only there.
    QtConcurrent::run(QThreadPool::globalInstance(), [bodies = run->bodies, first, limits] {
        return partsFrom(bodies, first, limits);
    }).then(this, [this, run, first](Parts made) {
        run->partsFrom = first;
        run->partsEnd = made.end;
        run->parts = std::move(made.wire);
        run->next = 0;
        sendNextPart(run);
    });
}

// Posts the parts of the current round in turn. When they are all accepted, it releases the bodies
// they held and either finishes or has makeParts prepare the next round from partsEnd.
void WaveformSender::sendNextPart(std::shared_ptr<BatchRun> run)
{
    if (run->next == run->parts.size()) {
        // These bodies are with the Vantrel; the caller may let them go.
        for (std::size_t i = run->partsFrom; i < run->partsEnd; ++i)
            run->bodies[i].reset();
        if (run->partsEnd == run->bodies.size()) {
            run->promise.finish();
            return;
        }
        return makeParts(run);
    }
    WireBody part = std::move(run->parts[run->next++]);
    post(run->url, part, m_timeouts.batch, [this, run](const HttpOutcome& outcome) {
        if (const std::exception_ptr failure = postFailure(outcome)) {
            // A Vantrel without the batch route takes the items one by one.
            if (!run->delivered && outcome.status == 404) {
                // next now counts bodies instead of parts.
                run->next = 0;
                run->parts.clear();
                return sendNextSingle(run);
            }
            run->promise.setException(failure);
            run->promise.finish();
            return;
        }
        run->delivered = true;
        sendNextPart(run);
    });
}

void WaveformSender::sendNextSingle(std::shared_ptr<BatchRun> run)
{
    if (run->next == run->bodies.size()) {
        run->promise.finish();
        return;
    }
    // Takes the pointer out of the run, so the body's memory can go as soon as it is encoded,
    // unless another holder shares it. The post below needs only the encoded bytes.
    const std::shared_ptr<const Body> body = std::exchange(run->bodies[run->next++], nullptr);
    post(run->uploadURL, wireBody(WaveformPayloadBuilder::encode(*body)), m_timeouts.single,
         [this, run](const HttpOutcome& outcome) {
             if (const std::exception_ptr failure = postFailure(outcome)) {
                 run->promise.setException(failure);
                 run->promise.finish();
                 return;
             }
             sendNextSingle(run);
         });
}

QFuture<void> WaveformSender::makeJSONPost(const QUrl& url, const QByteArray& json,
                                           std::chrono::milliseconds timeout)
{
    auto promise = startedPromise<void>();
    // The callback holds just the promise. postFailure gives null for a 200, and the future then
    // finishes without an error.
    post(url, wireBody(json), timeout, [promise](const HttpOutcome& outcome) {
        if (const std::exception_ptr failure = postFailure(outcome))
            promise->setException(failure);
        promise->finish();
    });
    return promise->future();
}

// The common path of batch, single and plain JSON posts. Content-Encoding is added only for a
// compressed body, so the header always agrees with the bytes that WireBody carries.
void WaveformSender::post(const QUrl& url, const WireBody& body, std::chrono::milliseconds timeout,
                          std::function<void(HttpOutcome)> done)
{
    HttpRequestSpec spec;
    spec.method = "POST";
    spec.url = url;
    spec.body = body.bytes;
    spec.headers = {{"Content-Type", "application/json"}};
    if (body.gzip)
        spec.headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", "gzip"));
    spec.timeout = timeout;
    spec.headDeadline = m_timeouts.head;
    sendHttp(m_network, m_scheduler, spec, std::move(done));
}

// Gives null only for a 200. The status is looked at before the network error, because an HTTP
// error reply carries both, and the status says more. Without a status, a protocol failure is
// reported as a missing answer, and everything else keeps its network code in a TransportError.
std::exception_ptr WaveformSender::postFailure(const HttpOutcome& outcome)
{
    if (outcome.status == 200)
        return nullptr;
    if (outcome.status == misdirected)
        return std::make_exception_ptr(Failure{misdirectedText(), outcome.status});
    if (outcome.status)
        return std::make_exception_ptr(Failure{
            QStringLiteral("Vantrel 没有收下这条波形（%1）").arg(*outcome.status), outcome.status});
    if (outcome.error == QNetworkReply::ProtocolFailure)
        return std::make_exception_ptr(
            Failure{QStringLiteral("没有收到 Vantrel 的回应"), std::nullopt});
    return std::make_exception_ptr(TransportError{outcome.error, outcome.timedOut});
}

// Rethrows the stored exception to learn its type. A Failure already carries its text. For a
// TransportError a timeout is checked before the code, since an aborted request may report some
// other error. A null pointer, an unlisted code or an exception of another type ends at the
// general text on the last line.
QString WaveformSender::failureText(const std::exception_ptr& error)
{
    const QString unreachable = QStringLiteral("连不上 Vantrel");
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.message;
    } catch (const TransportError& transport) {
        if (transport.timedOut)
            return unreachable;
        switch (transport.code) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::ProtocolUnknownError:
            return unreachable;
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral("系统拦住了到 Vantrel 的连接");
        default:
            break;
        }
    } catch (...) {
    }
    return QStringLiteral("没有发出去");
}

} // namespace uploader

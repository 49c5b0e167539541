#include "uploader/OscPathSource.h"

#include "shared/JsonText.h"
#include "shared/OSCMessage.h"
#include "shared/OscStreamConnection.h"
#include "shared/QLabCueLists.h"
#include "shared/Scheduler.h"

#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace uploader {
namespace {

// AppleScript's number for an error the script raised itself, as the osascript source reports
// "QLab 没有打开工程".
constexpr int scriptRaisedError = -2700;
constexpr int applicationNotRunning = -600;

// One reply as QLab sends it: "/reply" + the request address, one string argument holding
// {"workspace_id", "address", "status", "data"}.
struct OscReply {
    QString requestAddress;
    QString workspaceId;
    bool ok = false;
    QJsonValue data;
};

std::optional<OscReply> readReply(const QByteArray& packet)
{
    qsizetype position = 0;
    const auto address = vantrel::readOSCString(packet, position);
    if (!address || !address->startsWith(QLatin1String("/reply/")))
        return std::nullopt;
    const auto tags = vantrel::readOSCString(packet, position);
    if (!tags || !tags->startsWith(QLatin1String(",s")))
        return std::nullopt;
    const auto text = vantrel::readOSCString(packet, position);
    if (!text)
        return std::nullopt;
    const auto object = vantrel::parseJSONObject(text->toUtf8());
    if (!object)
        return std::nullopt;
    OscReply reply;
    const QJsonValue requestAddress = object->value(QLatin1String("address"));
    reply.requestAddress = requestAddress.isString()
                               ? requestAddress.toString()
                               : address->sliced(QStringLiteral("/reply").size());
    reply.workspaceId = object->value(QLatin1String("workspace_id")).toString();
    reply.ok = object->value(QLatin1String("status")).toString() == QLatin1String("ok");
    reply.data = object->value(QLatin1String("data"));
    return reply;
}

bool isMediaCue(const vantrel::RunningCueRecord& cue)
{
    if (!cue.type)
        return false;
    return cue.type->compare(QLatin1String("Audio"), Qt::CaseInsensitive) == 0 ||
           cue.type->compare(QLatin1String("Video"), Qt::CaseInsensitive) == 0;
}

// What a "/cueLists" answer asks next: a file-target query for each media cue, in cue order.
struct CueListsAnswer {
    bool answered = false; // the packet is that answer
    bool usable = false;
    QStringList queries;
};

// Reads a packet as the "/cueLists" answer. A show's answer is large, so this runs on a worker
// thread.
CueListsAnswer readCueListsAnswer(const QByteArray& packet)
{
    CueListsAnswer answer;
    const auto reply = readReply(packet);
    if (!reply || reply->requestAddress != QLatin1String("/cueLists"))
        return answer;
    answer.answered = true;
    const auto cues = reply->ok ? vantrel::parseRunningCues(reply->data) : std::nullopt;
    if (!cues)
        return answer;
    QString prefix;
    if (!reply->workspaceId.isEmpty()) {
        if (!vantrel::isAddressableCueId(reply->workspaceId))
            return answer;
        prefix = QStringLiteral("/workspace/") + reply->workspaceId;
    }
    QSet<QString> seen;
    for (const vantrel::RunningCueRecord& cue : *cues) {
        if (!isMediaCue(cue) || !vantrel::isAddressableCueId(cue.id) || seen.contains(cue.id))
            continue;
        seen.insert(cue.id);
        answer.queries.append(prefix + QStringLiteral("/cue_id/") + cue.id +
                              QStringLiteral("/fileTarget"));
    }
    answer.usable = true;
    return answer;
}

} // namespace

std::optional<QLabOscEndpoint> parseQLabOscEndpoint(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("\\A(?:\\[([0-9A-Fa-f:.]+)\\]|([^\\s:\\[\\]/]+)):([0-9]{1,5})\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int port = match.captured(3).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    const QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    return QLabOscEndpoint{host, static_cast<quint16>(port)};
}

// One read over its own connection. Ends once, with paths or an error, then deletes itself.
class OscPathSource::Session : public QObject {
public:
    Session(const QLabOscEndpoint& endpoint, vantrel::Scheduler& scheduler, qsizetype maxReadBytes,
            Done done, QObject* parent)
        : QObject(parent)
        , m_done(std::move(done))
        , m_connection(scheduler, {maxFrameBytes, maxReadBytes},
                       {[this] { send(QStringLiteral("/workspaces")); },
                        [this](const QByteArray& packet) { receive(packet); },
                        [this, host = endpoint.host](vantrel::OscStreamConnection::Failure failure,
                                                     const QString& detail) {
                            failOnConnection(failure, detail, host);
                        }})
    {
        m_connection.armDeadline(vantrel::toDuration(readDeadline));
        m_connection.open(endpoint.host, endpoint.port);
    }

private:
    enum class Stage { workspaces, cueLists, fileTargets };

    void send(const QString& address) { m_connection.send(vantrel::encodeOSCMessage(address)); }

    void receive(const QByteArray& packet)
    {
        m_packets.append(packet);
        handlePackets();
    }

    // The packets in the order they came, until one is read off the main thread.
    void handlePackets()
    {
        while (!m_packets.isEmpty() && !m_finished && !m_reading) {
            const QByteArray packet = m_packets.takeFirst();
            if (m_stage == Stage::cueLists) {
                readCueLists(packet);
                continue;
            }
            if (const auto reply = readReply(packet))
                handle(*reply);
        }
    }

    void handle(const OscReply& reply)
    {
        switch (m_stage) {
        case Stage::workspaces:
            if (reply.requestAddress == QLatin1String("/workspaces"))
                workspacesAnswered(reply);
            break;
        case Stage::cueLists:
            break; // read by readCueLists
        case Stage::fileTargets:
            fileTargetAnswered(reply);
            break;
        }
    }

    void readCueLists(const QByteArray& packet)
    {
        m_reading = true;
        auto* watcher = new QFutureWatcher<CueListsAnswer>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_reading = false;
            const CueListsAnswer answer = watcher->future().result();
            if (m_finished)
                return;
            if (answer.answered)
                cueListsAnswered(answer);
            handlePackets();
        });
        watcher->setFuture(QtConcurrent::run(&readCueListsAnswer, packet));
    }

    void workspacesAnswered(const OscReply& reply)
    {
        if (!reply.ok || !reply.data.isArray())
            return fail(0, {});
        if (reply.data.toArray().isEmpty())
            return fail(scriptRaisedError, QStringLiteral("QLab 没有打开工程"));
        m_stage = Stage::cueLists;
        // Without a workspace in the address QLab answers for the front one, and names it.
        send(QStringLiteral("/cueLists"));
    }

    void cueListsAnswered(const CueListsAnswer& answer)
    {
        if (!answer.usable)
            return fail(0, {});
        m_queries = answer.queries;
        m_targets.assign(static_cast<std::size_t>(m_queries.size()), std::nullopt);
        m_stage = Stage::fileTargets;
        sendMoreFileTargetQueries();
        finishIfAnswered();
    }

    void sendMoreFileTargetQueries()
    {
        while (m_inFlight.size() < maxInFlight && m_nextQuery < m_queries.size()) {
            m_inFlight.insert(m_queries[m_nextQuery], m_nextQuery);
            send(m_queries[m_nextQuery]);
            ++m_nextQuery;
        }
    }

    void fileTargetAnswered(const OscReply& reply)
    {
        const auto pending = m_inFlight.constFind(reply.requestAddress);
        if (pending == m_inFlight.constEnd())
            return;
        const qsizetype index = pending.value();
        m_inFlight.erase(pending);
        // A cue QLab cannot give a file for adds nothing, as in the AppleScript; nor does one
        // whose path no file system would take.
        if (reply.ok && reply.data.isString() && isPathLength(reply.data.toString()))
            m_targets[static_cast<std::size_t>(index)] = reply.data.toString();
        sendMoreFileTargetQueries();
        finishIfAnswered();
    }

    void finishIfAnswered()
    {
        if (m_finished || m_nextQuery < m_queries.size() || !m_inFlight.isEmpty())
            return;
        QStringList texts;
        for (const std::optional<QString>& target : m_targets)
            if (target)
                texts.append(*target);
        QLabPathRead read;
        read.paths = cleanQLabPaths(texts);
        finish(std::move(read));
    }

    void failOnConnection(vantrel::OscStreamConnection::Failure failure, const QString& detail,
                          const QString& host)
    {
        using Failure = vantrel::OscStreamConnection::Failure;
        switch (failure) {
        case Failure::refused:
        case Failure::readTooLarge:
        case Failure::deadline:
            return fail(applicationNotRunning, {});
        case Failure::hostNotFound:
            return fail(0, QStringLiteral("找不到 QLab 所在的主机：") + host);
        case Failure::packetTooLarge:
            return fail(0, QStringLiteral("QLab 的回复过大，无法读取"));
        case Failure::socketError:
            return fail(0, QStringLiteral("无法连接 QLab：") + detail);
        }
    }

    void fail(int number, const QString& message)
    {
        finish(QLabPathRead::failure(number, message));
    }

    void finish(QLabPathRead read)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_connection.close();
        // Answered from the event loop, so that no caller of ours (a socket signal, the loop
        // over received frames) runs on after the answer has destroyed the source; dropped when
        // the source is gone first.
        QTimer::singleShot(0, parent(),
                           [done = std::move(m_done), read = std::move(read)] { done(read); });
        deleteLater();
    }

    Done m_done;
    vantrel::OscStreamConnection m_connection;
    Stage m_stage = Stage::workspaces;
    QStringList m_queries;                         // the file-target queries, in cue order
    qsizetype m_nextQuery = 0;                     // the first one not yet sent
    QHash<QString, qsizetype> m_inFlight;          // sent, not yet answered: query → index
    std::vector<std::optional<QString>> m_targets; // the answers, by query
    QList<QByteArray> m_packets;                   // received, not yet handled
    bool m_reading = false;                        // a packet is being read off the main thread
    bool m_finished = false;
};

OscPathSource::OscPathSource()
    : OscPathSource(Options())
{
}

OscPathSource::OscPathSource(Options options)
    : m_endpointText(options.endpoint)
    , m_scheduler(options.scheduler ? options.scheduler : &vantrel::Scheduler::system())
    , m_maxReadBytes(options.maxReadBytes)
{
    if (m_endpointText.isEmpty())
        m_endpointText = qEnvironmentVariable("VANTREL_QLAB_OSC");
    if (m_endpointText.isEmpty())
        m_endpoint = QLabOscEndpoint{QStringLiteral("127.0.0.1"), qlabPort};
    else
        m_endpoint = parseQLabOscEndpoint(m_endpointText);
}

OscPathSource::~OscPathSource() = default;

void OscPathSource::read(Done done)
{
    if (!m_endpoint) {
        // Answered from the event loop, never before read returns.
        QTimer::singleShot(0, &m_context, [this, done = std::move(done)] {
            done(QLabPathRead::failure(
                0, QStringLiteral("QLab 的 OSC 地址“%1”应写成 主机:端口").arg(m_endpointText)));
        });
        return;
    }
    new Session(*m_endpoint, *m_scheduler, m_maxReadBytes, std::move(done), &m_context);
}

std::unique_ptr<QLabPathSource> makeQLabPathSource()
{
    if (!QStandardPaths::findExecutable(QStringLiteral("osascript")).isEmpty())
        return std::make_unique<AppleScriptPathSource>();
    return std::make_unique<OscPathSource>();
}

} // namespace uploader

#pragma once

#include "show/crawls/CrawlSupport.h"
#include "shared/OSCMessage.h"
#include "show/replies/ReplyHandlers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace vantrel::test {

// One message a crawl sent: its address and, for the ",s" shape, its text argument.
struct SentQuery {
    QString address;
    std::optional<QString> argument;
    std::uint64_t road = CrawlLink::datagramRoad; // the stream connection it went on, if any
};

inline SentQuery decodeQuery(const QByteArray& message)
{
    SentQuery query;
    qsizetype position = 0;
    query.address = readOSCString(message, position).value_or(QString());
    const auto tags = readOSCString(message, position);
    if (tags == QStringLiteral(",s"))
        query.argument = readOSCString(message, position);
    return query;
}

// The link as a crawl sees it: a workspace id, a sender that is ready or not, and a stream to
// QLab that is up (its connection's number) or not, with the answers it brought whole; the roads
// lost so far and whether QLab answers now. Keeps every message sent while ready, and an outbox of
// them for a responder. Thread-safe.
struct FakeCrawlLink {
    std::optional<QString> workspace = QStringLiteral("W");
    bool ready = true;
    std::uint64_t stream = 0; // the stream connection up; 0: none, messages go over UDP
    Clock::TimePoint streamHeardAt{}; // when it last brought anything
    std::uint64_t streamAnswers = 0;  // answers it brought whole, every connection
    std::uint64_t losses = 0;
    bool answering = true;
    mutable std::mutex mutex;
    std::vector<SentQuery> sent;
    std::deque<SentQuery> outbox;

    CrawlLink link()
    {
        const auto record = [this](const QByteArray& message, std::uint64_t road) {
            sent.push_back(decodeQuery(message));
            sent.back().road = road;
            outbox.push_back(sent.back());
        };
        return {.workspaceId =
                    [this] {
                        std::lock_guard lock(mutex);
                        return workspace;
                    },
                .send =
                    [this, record](const QByteArray& message) {
                        std::lock_guard lock(mutex);
                        if (!ready)
                            return false;
                        record(message, CrawlLink::datagramRoad);
                        return true;
                    },
                .sendOverStream =
                    [this, record](const QByteArray& message) -> std::uint64_t {
                        std::lock_guard lock(mutex);
                        if (!ready || stream == 0)
                            return 0;
                        record(message, stream);
                        return stream;
                    },
                .liveStream =
                    [this] {
                        std::lock_guard lock(mutex);
                        return CrawlLink::LiveStream{stream, streamHeardAt};
                    },
                .streamAnswers =
                    [this] {
                        std::lock_guard lock(mutex);
                        return streamAnswers;
                    },
                .roadLosses =
                    [this] {
                        std::lock_guard lock(mutex);
                        return losses;
                    },
                .isAnswering =
                    [this] {
                        std::lock_guard lock(mutex);
                        return answering;
                    }};
    }
    // The stream connection up now ends (0: none comes after it); a road lost.
    void loseStream(std::uint64_t next = 0)
    {
        std::lock_guard lock(mutex);
        stream = next;
        ++losses;
    }
    QStringList addresses() const
    {
        std::lock_guard lock(mutex);
        QStringList list;
        for (const SentQuery& query : sent)
            list.append(query.address);
        return list;
    }
    int count(const QString& address) const { return int(addresses().count(address)); }
    void clear()
    {
        std::lock_guard lock(mutex);
        sent.clear();
        outbox.clear();
    }
    bool hasOutbox() const
    {
        std::lock_guard lock(mutex);
        return !outbox.empty();
    }
    std::optional<SentQuery> takeNext()
    {
        std::lock_guard lock(mutex);
        // Built in place: a copy through a local SentQuery makes GCC's optimiser report its
        // optional argument as uninitialized.
        std::optional<SentQuery> query;
        if (!outbox.empty()) {
            query.emplace(std::move(outbox.front()));
            outbox.pop_front();
        }
        return query;
    }
};

// One cue of a scripted workspace.
struct TreeCue {
    TreeCue() = default;
    TreeCue(QString id, QString type, QString name = {}, QString number = {}, double duration = 0,
            QString fileTarget = {}, QStringList children = {})
        : id(std::move(id))
        , type(std::move(type))
        , name(std::move(name))
        , number(std::move(number))
        , duration(duration)
        , fileTarget(std::move(fileTarget))
        , children(std::move(children))
    {
    }

    QString id;
    QString type;
    QString name;
    QString number;
    double duration = 0;
    QString fileTarget;   // empty: none
    QStringList children; // containers
};

// A workspace that answers the crawls' queries the way QLab does (after the reply router has
// read them), straight into the crawls' reply interfaces: no sockets, no threads. A query can
// be lost (`lose`) or answered with other data (`override`).
struct ScriptedQLab {
    QStringList cueLists;
    QMap<QString, TreeCue> cues;
    std::function<bool(const SentQuery&)> lose;
    std::function<std::optional<QJsonValue>(const SentQuery&)> override;

    void add(const TreeCue& cue) { cues.insert(cue.id, cue); }
    // A cue list L holding 1, a group G with 2a and 2b, and 3; every audio cue with a file.
    void addSmallShow()
    {
        cueLists = {"L"};
        add({"L", "Cue List", "Main", "", 0, "", {"1", "G", "3"}});
        add({"1", "Audio", "One", "1", 5, "/s/1.wav"});
        add({"G", "Group", "Both", "2", 0, "", {"2a", "2b"}});
        add({"2a", "Audio", "Two A", "2a", 4, "/s/2a.wav"});
        add({"2b", "Audio", "Two B", "2b", 4, "/s/2b.wav"});
        add({"3", "Memo", "Three", "3", 0});
    }

    QJsonObject values(const TreeCue& cue) const
    {
        QJsonObject v{{"uniqueID", cue.id}, {"name", cue.name},    {"number", cue.number},
                      {"type", cue.type},   {"colorName", "none"}, {"duration", cue.duration}};
        if (!cue.fileTarget.isEmpty())
            v.insert("fileTarget", cue.fileTarget);
        return v;
    }
    static QStringList idsOf(const QJsonValue& data)
    {
        QStringList ids;
        for (const QJsonValue& item : data.toArray())
            ids.append(item.isObject() ? item.toObject().value("uniqueID").toString()
                                       : item.toString());
        return ids;
    }

    // Answers every query sent so far, and those the answers cause, in order. Returns how many
    // were answered.
    int answer(FakeCrawlLink& link, TimelineCrawlReplies* timeline, MicPlotCrawlReplies* micPlot)
    {
        int answered = 0;
        while (const auto query = link.takeNext()) {
            if (lose && lose(*query))
                continue;
            ++answered;
            reply(*query, timeline, micPlot);
        }
        return answered;
    }

    void reply(const SentQuery& query, TimelineCrawlReplies* timeline,
               MicPlotCrawlReplies* micPlot) const
    {
        const QString& address = query.address;
        const QString cueID = cueIdOfAddress(address);
        const auto cue = cues.constFind(cueID);
        const bool known = cue != cues.constEnd();
        const std::optional<QJsonValue> replaced = override ? override(query) : std::nullopt;

        if (address.endsWith("/cueLists/uniqueIDs/shallow")) {
            const QStringList ids = replaced ? idsOf(*replaced) : cueLists;
            if (micPlot)
                micPlot->handleMicPlotCueListIDsReply(ids);
            if (timeline)
                timeline->handleTimelineCueLists(ids);
        } else if (address.endsWith("/children/valuesForKeys")) {
            QJsonArray items;
            if (known) {
                for (const QString& child : cue->children)
                    items.append(values(cues.value(child)));
            }
            if (timeline)
                timeline->handleTimelineChildValues(address, replaced.value_or(items), !known);
        } else if (address.endsWith("/children/uniqueIDs/shallow")) {
            std::optional<QStringList> ids;
            if (replaced)
                ids = idsOf(*replaced);
            else if (known)
                ids = cue->children;
            if (micPlot)
                micPlot->handleMicPlotChildrenReply(address, ids);
            if (timeline)
                timeline->handleTimelineChildIDs(address, ids, !ids);
        } else if (address.endsWith("/valuesForKeys")) {
            if (timeline)
                timeline->handleTimelineCueValues(
                    cueID, replaced.value_or(known ? QJsonValue(values(*cue)) : QJsonValue()),
                    !known);
        } else if (micPlot) {
            const QString property = address.mid(address.lastIndexOf('/') + 1);
            QJsonValue value = known ? values(*cue).value(property) : QJsonValue();
            if (replaced)
                value = *replaced;
            micPlot->handleMicPlotValueReply(cueID, address, value, !known);
        }
    }
};

} // namespace vantrel::test

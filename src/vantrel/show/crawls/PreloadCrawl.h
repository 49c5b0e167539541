#pragma once

#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>
#include <optional>

namespace vantrel {

class WaveformPreloader;

// What the preload crawl knows of one cue it met.
struct PreloadCueState {
    std::optional<QString> type;
    std::optional<QString> filePath;
    std::optional<double> startTime;
    std::optional<double> endTime;
    bool requestedDetails = false; // file and times asked for
    bool expanded = false;         // children asked for
    bool loaded = false;           // handed to the waveform store

    bool operator==(const PreloadCueState&) const = default;
};

// The waveform preload: one walk of the whole cue tree of the followed workspace, so that the
// file of every audio, mic and video cue is decoded before the cue is shown. The walk asks for
// the cue lists, their children and each child's type; containers ("Group", "Cue List", "Cart",
// "Playlist") are walked into, media cues ("Audio", "Mic", "Video") asked for their file and
// trim times, and once all three are known the file goes to the waveform store, once per cue.
// Any other type ends the walk there. Type names are compared exactly.
//
// The requests wait in a queue without duplicates, from which the poll tick takes a dozen at a
// time (takeRequests); only the first, the cue-list request, goes out at once (start). Replies
// advance the walk whoever asked: the router hands every cue-list, children and property reply
// here. Lost requests and replies are not retried; a cue whose answers never come is not
// preloaded. Cue ids that would change a request's address are passed over. The crawl keeps at
// most `maxCues` cues.
//
// Thread-safe: start and reset run on the main thread, the reply handlers on the receive
// queue; one lock guards everything, and the waveform store is called without it. The
// preloader must outlive the crawl.
class PreloadCrawl {
public:
    static constexpr int requestsPerPump = 12;
    static constexpr qsizetype maxCues = 100000;

    explicit PreloadCrawl(WaveformPreloader& preloader);

    // Starts a walk of workspace `workspaceId` unless one for it runs or has finished; answers
    // the cue-list request to send at once, or nothing.
    std::optional<QString> start(const QString& workspaceId);
    // Forgets the walk (the link closed): the next start walks again from the top.
    void reset();
    // What was asked may have been lost with the road to QLab: queues again what the walk still
    // lacks (the children of every container it opened, the type of every cue without one, the
    // file and times of every media cue not yet handed over) and answers the cue-list request
    // to send at once; nothing while no walk runs.
    std::optional<QString> askAgain();

    // The next requests to send, oldest first, taken off the queue.
    QStringList takeRequests(int count = requestsPerPump);

    // Replies, without error status.
    void handleCueListIDs(const QStringList& listIDs);
    void handleChildIDs(const QStringList& childIDs);
    void handleProperty(const QString& cueID, const QString& address, const QJsonValue& data);

    // Whether the walk has had its first answer, the cue lists: until then an empty queue means
    // nothing yet, not the walk's end.
    bool hasAnswered() const;

    // For tests and diagnostics.
    std::optional<QString> workspaceId() const;
    QStringList queuedRequests() const;
    qsizetype queuedRequestCount() const;
    std::optional<PreloadCueState> cue(const QString& cueID) const;

private:
    QString cueAddress(const QString& cueID, QLatin1String request) const;
    void enqueue(const QString& address);

    WaveformPreloader& m_preloader;
    mutable std::mutex m_mutex;
    std::optional<QString> m_workspaceId;
    bool m_answered = false; // the cue lists came for this walk
    QHash<QString, PreloadCueState> m_cues;
    std::deque<QString> m_queue;
    QSet<QString> m_queued; // the texts in m_queue
};

} // namespace vantrel

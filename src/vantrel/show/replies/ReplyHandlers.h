#pragma once

#include "shared/QLabCueLists.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vantrel {

// The parts of the show model that QLab's replies feed. The reply router hands each reply to
// every part that wants it (replies are shared by address, not by who asked). Every method runs
// on the receive thread; a part guards its own state and never publishes directly (it posts to
// the main thread). The defaults ignore the reply, so a part that does not exist yet costs
// nothing. A reply value is any JSON value; QJsonValue::Undefined stands for "no data".

class PlayingCueReplies {
public:
    virtual ~PlayingCueReplies() = default;
    virtual void noteActiveCueID(const QString& cueID) {}
    virtual void applyRunningCueRecords(const std::vector<RunningCueRecord>& records) {}
    virtual void applyPlayingCueProperty(const QString& cueID, const QString& address,
                                         const QJsonValue& data) {}
    // QLab answered a property question about a cue with an error (a cue without that
    // property): an answer all the same.
    virtual void notePropertyRefused(const QString& cueID, const QString& address) {}
};

class TimelineCrawlReplies {
public:
    virtual ~TimelineCrawlReplies() = default;
    // Whether a timeline scan is running: while it is, the waveform preload pauses, so the
    // scan's requests go first. Asked on the main thread; false until the timeline crawl plugs
    // in.
    virtual bool isTimelineScanning() const { return false; }
    virtual void handleTimelineCueLists(const std::optional<QStringList>& listIDs) {}
    virtual void handleTimelineChildIDs(const QString& address,
                                        const std::optional<QStringList>& childIDs, bool isError) {}
    virtual void handleTimelineChildValues(const QString& address, const QJsonValue& data,
                                           bool isError) {}
    virtual void handleTimelineCueValues(const QString& cueID, const QJsonValue& data,
                                         bool isError) {}
};

class MicPlotCrawlReplies {
public:
    virtual ~MicPlotCrawlReplies() = default;
    virtual void handleMicPlotCueListsReply(const QJsonValue& data, bool isError) {}
    virtual void handleMicPlotCueListIDsReply(const std::optional<QStringList>& listIDs) {}
    virtual void handleMicPlotChildrenReply(const QString& address,
                                            const std::optional<QStringList>& childIDs) {}
    virtual void handleMicPlotValueReply(const QString& cueID, const QString& address,
                                         const QJsonValue& data, bool isError) {}
};

// The First button's two-step sequence; offered every cue reply before it is routed. Returns
// true when it consumed the reply.
class FirstCueReplies {
public:
    virtual ~FirstCueReplies() = default;
    virtual bool handleFirstCueReply(const QString& address, const QJsonValue& data, bool isError)
    {
        return false;
    }
};

} // namespace vantrel

#pragma once

#include "show/replies/CueDataCache.h"
#include "show/replies/ReplyAddress.h"

#include "shared/Clock.h"

#include <QString>

#include <functional>
#include <optional>

namespace vantrel {

class OSCManager;

// What both reply forms (JSON text and OSC packet) do with a reply about the active or the
// playhead cue beyond a plain cache write: the cue-number change and its follow-up queries, the
// file name that stands in for a missing name, the next cue's action time, and the refresh that
// shows a change at once.
//
// Runs on the link's receive queue. The model outlives it.
class CueSlotReplies {
public:
    explicit CueSlotReplies(OSCManager& model);

    // Which form asked: a JSON-text reply about a new playhead number also asks for the
    // playhead's unique id, an OSC packet does not.
    enum class Form { jsonText, oscPacket };

    // A target-number reply for the slot of `address`. No number (or an empty one) clears the
    // slot's number. A number that differs from the stored one is stored (for the playhead after
    // forgetting what belonged to the previous number) and the slot's file target, its start and
    // end time by number and, for the playhead, its type are asked for. Then a refresh.
    void changeCueNumber(const ReplyAddress& address, const std::optional<QString>& number,
                         Form form);

    // A file-target reply for the slot: stored with its file name, unless the slot has a name.
    void storeFileUnlessNamed(CueSlot slot, const QString& path);

    // A "/cue/<number>/actionElapsed" reply: the next cue's action time, in the cache and, on
    // the main thread, in the published value.
    void storePlayheadActionElapsed(double seconds);

    // One extra UI tick on the main thread, when a write has changed a value of the cache
    // since the last tick.
    void refresh();
    // A write to the cache, then refresh().
    void store(const std::function<void(CueDataCache&)>& write);

    Clock::TimePoint now() const;

private:
    OSCManager& m_model;
};

} // namespace vantrel

#pragma once

#include "show/replies/ReplyHandlers.h"

#include <QJsonValue>
#include <QString>

#include <mutex>
#include <optional>

namespace vantrel {

class OSCManager;

// The transport window's commands to QLab — Play, Pause, Stop, Prev, Next and First — and the
// workspace commands other windows send ("panic"). In performance mode the transport commands
// are refused without a word, so a stray click cannot disturb the show; workspace commands
// always go. Each command is one bare-address message, "/workspace/<id>/<command>" once QLab
// has named its workspace, else "/<command>"; without a ready link it is dropped.
//
// First is a two-step sequence: it asks QLab for the current cue list, then for that list's
// children, and moves QLab's playhead to the first child. The step between is kept in
// `homeListID`: absent (idle), empty (waiting for the list) or the list's id (waiting for its
// children). There is no time-out: an unanswered step waits for the next First or a matching
// reply. An id that could make QLab act on other cues ("/", "#", OSC pattern characters,
// control characters, blanks at either end) is not sent and ends the sequence.
//
// Threads: the commands run on the main thread; handleFirstCueReply on the receive thread. The
// sequence's state is behind a lock, never held while sending. The model outlives this.
class Transport : public FirstCueReplies {
public:
    explicit Transport(OSCManager& model);

    void go(); // "resume" when the active cue is paused and no playing cue runs, else "go"
    void pause();
    void stop();
    void playheadPrevious();
    void playheadNext();
    void playheadFirst();
    void sendTransportCommand(const QString& command); // refused in performance mode
    void sendWorkspaceCommand(const QString& command); // never refused

    // Each cue reply before it is routed; true when the First sequence consumed it.
    bool handleFirstCueReply(const QString& address, const QJsonValue& data, bool isError) override;

    std::optional<QString> homeListID() const;

private:
    bool isRefused() const;

    OSCManager& m_model;
    mutable std::mutex m_mutex;
    std::optional<QString> m_homeListID;
};

} // namespace vantrel

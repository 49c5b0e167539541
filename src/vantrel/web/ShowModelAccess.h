#pragma once

#include "web/ShowAccess.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace vantrel {

class Clock;
class OSCManager;
class WaveformIdTable;

// The web service's way to the show model (OSCManager): every request hops to the main thread,
// where the model lives, and never waits there.
//
// A status request is answered from a snapshot built on the main thread after the request
// arrived. One build is asked of the main thread at a time: requests that arrive before it has
// begun share it, later ones wait together for the next, asked for as soon as this one is
// answered. So many browsers polling at once cost the main thread one build per round trip,
// not one each. The snapshot is encoded, and the waiting requests answered, on the thread of
// answerContext (the web service's queue), off the main thread. A snapshot equal to the one
// before is not encoded again: its JSON is the same bytes, shared, so the entity tag made of
// them is too.
//
// The main thread never waits for the web service: the requests that wait for a build are kept
// on answerContext's thread alone, and the main thread only marks, with an atomic flag, that it
// has begun the build, before it reads the model.
//
// Construct, destroy and setManager() on the main thread; snapshotJSON() on answerContext's
// thread, the other ShowAccess functions on any thread. Holds the show model weakly: once it is
// gone, status requests get the empty snapshot and commands do nothing. Destroying this object
// drops hops that have not run (their requests are closed unanswered). answerContext must
// outlive it, and its thread must have run what was posted to it before this object goes (a
// sync with that thread after the last request does).
class ShowModelAccess final : public ShowAccess {
public:
    ShowModelAccess(WaveformIdTable& ids, const Clock& clock, QObject* answerContext);
    ~ShowModelAccess() override;

    void setManager(OSCManager* manager);

    void snapshotJSON(std::function<void(QByteArray)> done) override;
    void connectIfNeeded() override;
    void applyTimerAction(TimerAction action) override;

private:
    using Done = std::function<void(QByteArray)>;
    struct Build;       // one build and the requests that wait for it
    struct LastEncoded; // on answerContext's thread only
    void ask(const std::shared_ptr<Build>& build);
    void buildSnapshot(const std::shared_ptr<Build>& build);
    void answer(const std::shared_ptr<Build>& build, const QByteArray& json);

    WaveformIdTable& m_ids;
    const Clock& m_clock;
    QObject* m_answerContext;
    std::unique_ptr<QObject> m_mainContext;     // the hops' receiver, on the main thread
    QPointer<OSCManager> m_manager;             // main thread only
    std::unique_ptr<LastEncoded> m_lastEncoded; // on answerContext's thread only
    // answerContext's thread only: the build asked of the main thread and not yet answered, and
    // the one whose requests came after it had begun.
    std::shared_ptr<Build> m_asked;
    std::shared_ptr<Build> m_next;
};

} // namespace vantrel

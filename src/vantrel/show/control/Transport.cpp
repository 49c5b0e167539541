/*
 * Turns the operator's transport actions into OSC messages to QLab. The plain commands share one
 * refusal check and one send, while go() and playheadFirst() make the check themselves because
 * each has something to decide or store before sending. playheadFirst() only opens a sequence;
 * handleFirstCueReply() carries it on from the replies, reading and changing m_homeListID under
 * m_mutex and sending once the lock is released.
 */
#include "show/control/Transport.h"

#include "show/OSCManager.h"
#include "show/replies/ReplyAddress.h"
#include "show/replies/ReplyValues.h"

#include "shared/ReplyCoercion.h"
#include "shared/ThreadCheck.h"

#include <algorithm>

namespace vantrel {

Transport::Transport(OSCManager& model)
    : m_model(model)
{
}

bool Transport::isRefused() const
{
    VANTREL_ASSERT_MAIN_THREAD();
    return m_model.showMode.get() == ShowMode::performance;
}

void Transport::sendWorkspaceCommand(const QString& command)
{
    m_model.send(m_model.workspaceAddress(QLatin1Char('/') + command));
}

void Transport::sendTransportCommand(const QString& command)
{
    if (isRefused())
        return;
    sendWorkspaceCommand(command);
}

void Transport::go()
{
    if (isRefused())
        return;
    // A cue that is both running and paused does not count as running. With the active cue paused
    // and another cue still playing, "go" is sent.
    const auto& playing = m_model.playingCues.get();
    const bool anyRunning = std::any_of(playing.begin(), playing.end(), [](const PlayingCue& cue) {
        return cue.isRunning && !cue.isPaused;
    });
    const bool resume = m_model.activeCueIsPaused.get() && !anyRunning;
    sendWorkspaceCommand(resume ? QStringLiteral("resume") : QStringLiteral("go"));
}

void Transport::pause()
{
    sendTransportCommand(QStringLiteral("pause"));
}

void Transport::stop()
{
    sendTransportCommand(QStringLiteral("stop"));
}

void Transport::playheadPrevious()
{
    sendTransportCommand(QStringLiteral("playhead/previous"));
}

void Transport::playheadNext()
{
    sendTransportCommand(QStringLiteral("playhead/next"));
}

void Transport::playheadFirst()
{
    if (isRefused())
        return;
    {
        // The empty id is stored before the question goes out, so that a reply arriving at once on
        // the receive thread finds the sequence waiting. Pressing First again starts it over.
        std::lock_guard lock(m_mutex);
        m_homeListID = QString();
    }
    sendWorkspaceCommand(QStringLiteral("currentCueListID"));
}

bool Transport::handleFirstCueReply(const QString& address, const QJsonValue& data, bool isError)
{
    std::unique_lock lock(m_mutex);
    if (!m_homeListID)
        return false;

    if (address.contains(QLatin1String("currentCueListID"))) {
        const QString listID = coerceString(data).value_or(QString()).trimmed();
        if (isError || listID.isEmpty() || listID.toLower() == QLatin1String("none") ||
            !isSafeAddressPart(listID)) {
            m_homeListID.reset();
            return true;
        }
        m_homeListID = listID;
        lock.unlock();
        m_model.send(m_model.workspaceAddress(QStringLiteral("/cue_id/") + listID +
                                              QStringLiteral("/children/uniqueIDs/shallow")));
        return true;
    }

    // While the id is still empty, children replies pass through untouched. The slash after the id
    // keeps list "12" from matching an address for "123".
    const QString listID = *m_homeListID;
    if (listID.isEmpty() || !address.contains(QStringLiteral("/cue_id/") + listID + u'/') ||
        !address.contains(QLatin1String("/children")))
        return false;

    // Cleared before sending, so a repeat of the same children reply does not move the playhead
    // twice.
    m_homeListID.reset();
    lock.unlock();
    std::optional<QString> firstChild;
    if (!isError) {
        if (const auto records = parseRunningCues(data); records && !records->empty())
            firstChild = records->front().id;
    }
    if (firstChild && isSafeAddressPart(*firstChild))
        m_model.send(
            m_model.workspaceAddress(QStringLiteral("/playbackPositionID/") + *firstChild));
    // The children reply goes on to everything else that wants it.
    return false;
}

std::optional<QString> Transport::homeListID() const
{
    std::lock_guard lock(m_mutex);
    return m_homeListID;
}

} // namespace vantrel

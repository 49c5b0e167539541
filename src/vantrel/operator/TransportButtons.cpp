/*
 * Holds the fixed table of transport commands and the rules for when they may be used and what
 * their tooltips say.
 */
#include "TransportButtons.h"

#include "show/OSCManager.h"

namespace vantrel {

const std::array<TransportButtonSpec, 6>& transportButtons()
{
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid, as TransportButton needs. The order is a contract: TransportView pairs entries with
    // rectangles by index.
    static const std::array<TransportButtonSpec, 6> buttons{{
        {QStringLiteral("play.fill"), QStringLiteral("Play"), QColor::fromRgbF(0.18f, 0.73f, 0.32f),
         QStringLiteral("Resume when paused, otherwise GO"), &OSCManager::go},
        {QStringLiteral("pause.fill"), QStringLiteral("Pause"),
         QColor::fromRgbF(0.93f, 0.62f, 0.08f), QStringLiteral("Pause running cues"),
         &OSCManager::pause},
        {QStringLiteral("stop.fill"), QStringLiteral("Stop"), QColor::fromRgbF(0.9f, 0.16f, 0.14f),
         QStringLiteral("Stop running cues"), &OSCManager::stop},
        {QStringLiteral("backward.end.fill"), QStringLiteral("First"),
         QColor::fromRgbF(0.94f, 0.42f, 0.1f), QStringLiteral("Move the playhead to the first cue"),
         &OSCManager::playheadFirst},
        {QStringLiteral("backward.fill"), QStringLiteral("Prev"),
         QColor::fromRgbF(0.22f, 0.45f, 0.96f),
         QStringLiteral("Move the playhead to the previous cue"), &OSCManager::playheadPrevious},
        {QStringLiteral("forward.fill"), QStringLiteral("Next"),
         QColor::fromRgbF(0.22f, 0.45f, 0.96f), QStringLiteral("Move the playhead to the next cue"),
         &OSCManager::playheadNext},
    }};
    return buttons;
}

bool transportEnabled(bool isConnected, ShowMode mode)
{
    return isConnected && mode != ShowMode::performance;
}

// Returns `ownHelp` exactly when transportEnabled is true, so a change to one condition needs the
// same change in the other. If the show is in performance mode and also disconnected, the mode is
// named, since connecting would not help.
QString transportHelpText(bool isConnected, ShowMode mode, const QString& ownHelp)
{
    if (mode == ShowMode::performance)
        return QStringLiteral("Unavailable in SHOW mode");
    if (!isConnected)
        return QStringLiteral("Connect to QLab first");
    return ownHelp;
}

} // namespace vantrel

#pragma once

#include "show/playing/PlayingCue.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class MarkerRecord;
class OSCManager;
class ScheduledTask;

// Whether QLab is busy playing: some listed cue runs unpaused, or, while none is listed, the
// active cue runs unpaused and is not panicking. Marker rows are locked while it holds. Pure.
bool isCueBusy(const std::vector<PlayingCue>& playingCues, bool activeRunning, bool activePaused,
               bool activePanicking);

// A cue number as compared between a marker and QLab's cues: blanks trimmed from both ends,
// then every "#" dropped; absent gives "". Pure.
QString normalizedCueNumber(const std::optional<QString>& number);

// Sends QLab back to a marker: select its cue, then load it at the recorded time, into the
// cue's action when QLab holds that cue, after a panic when QLab holds another, else
// directly. Every step is logged, one line each (standard output, UTF-8, flushed per line).
//
// One per show model (forModel), so the delayed half of the panic-first case belongs to the
// model, not to a window: it runs 0.12 s later on the model's scheduler even when the window
// that asked has closed. Main thread only.
class MarkerCommand : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds delayAfterPanic{120};

    using LogSink = std::function<void(const QString& line)>;

    // The model's command, made on first use; the model owns it.
    static MarkerCommand& forModel(OSCManager& model);

    explicit MarkerCommand(OSCManager& model);
    ~MarkerCommand() override;

    // Where the lines go; standard output unless replaced (tests).
    void setLogSink(LogSink sink);

    void sendSelectCommand(const MarkerRecord& record);
    void runMarkerCommand(const MarkerRecord& record);

    // The delayed half of the panic-first case.
    void finishDelayedLoad(const QString& cueNumber, double elapsed);

    // Writes one line to standard output and flushes it.
    static void printToStandardOutput(const QString& line);

private:
    void log(const QString& line) const;

    OSCManager& m_model;
    LogSink m_sink;
    std::vector<std::unique_ptr<ScheduledTask>> m_pending;
};

} // namespace vantrel

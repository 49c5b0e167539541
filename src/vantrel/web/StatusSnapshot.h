#pragma once

#include "show/cues/CueCards.h"
#include "show/settings/DisplayChoices.h"
#include "show/settings/ShowMode.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

class OSCManager;
class WaveformIdTable;

// The status page's one document: what the main window shows, with every time label made here
// so the page shows them unchanged. Plain values; the JSON keys are the field names, written in
// declaration order, and an absent optional is left out (never null). A value made with no
// arguments is the empty snapshot, sent while there is no show model.

// A mic badge of a card: the show model's rule (CueCards.h), written as it is.
using WebMic = CueMic;

struct WebCue {
    QString id; // "active" for the one record made while the running-cue list is unknown
    std::optional<QString> number;
    QString name;
    bool autoContinue = false;
    bool autoFollow = false;
    bool loop = false;
    std::optional<QString> elapsedLabel;
    std::optional<QString> remainingLabel; // "-" and the time
    std::optional<QString> durationLabel;
    double progress = 0; // 0 to 1
    QString mark;        // "play", "pause", "stop" or "none"
    std::optional<QString> waveformID;
    std::optional<double> startTime; // seconds into the file
    std::optional<double> endTime;
    double elapsedSeconds = 0; // unrounded
    bool fade = false;
    std::vector<WebMic> mics;

    bool operator==(const WebCue&) const = default;
};

struct WebNext {
    QString name = QStringLiteral("NO CUE");
    std::optional<QString> number;
    std::optional<bool> armed;
    std::optional<QString> durationLabel;
    std::optional<QString> waveformID;
    std::optional<double> startTime;
    std::optional<double> endTime;
    bool fade = false;
    bool autoContinue = false;
    bool autoFollow = false;
    std::vector<WebMic> mics;

    bool operator==(const WebNext&) const = default;
};

struct WebTimer {
    QString label = QStringLiteral("00:00:00.0"); // the stopwatch
    QString clock = QStringLiteral("--:--:--");   // time of day
    QString phase = QStringLiteral("idle");       // "running", "stopped" or "idle"

    bool operator==(const WebTimer&) const = default;
};

struct WebStyle {
    double playingTitle = 22;
    double playingName = 70;
    double nextTitle = 22;
    double nextName = 70;
    double time = 24;
    double number = 17;
    double compact = 10;
    double playingBadge = 16;
    double nextBadge = 16;
    double waveHeight = 120;
    bool mono = false;
    QString playingBorder = QStringLiteral("rgba(0,255,0,1.000)");
    double playingBorderWidth = 2;
    bool playingBlink = false;
    double playingBlinkDuration = 1;
    QString nextBorder = QStringLiteral("rgba(255,255,0,1.000)");
    double nextBorderWidth = 2;
    bool nextBlink = true;
    double nextBlinkDuration = 1;
    QString playingBlinkMode = QStringLiteral("normal");
    double playingHighlight = 0.1;
    qint64 playingDots = 8;
    QString nextBlinkMode = QStringLiteral("normal");
    double nextHighlight = 0.1;
    qint64 nextDots = 8;
    QString progress = QStringLiteral("rgba(0,0,255,0.300)");
    QString playingFill = QStringLiteral("rgba(128,128,128,1.000)");
    QString playingStroke = QStringLiteral("rgba(128,128,128,1.000)");
    QString playhead = QStringLiteral("rgba(255,255,0,1.000)");
    QString nextFill = QStringLiteral("rgba(128,128,128,1.000)");
    QString nextStroke = QStringLiteral("rgba(128,128,128,1.000)");
    double micSize = 28;
    QString micColor = QStringLiteral("rgba(255,214,10,1.000)");
    QString micText = QStringLiteral("#000");
    QString micFont = QStringLiteral("ui-monospace, monospace");

    bool operator==(const WebStyle&) const = default;
};

struct WebSnapshot {
    bool showPlaying = true;
    bool showNext = true;
    bool showTimer = true;
    bool connected = false;
    bool swap = false;
    bool playingReady = false;
    QString playingStatus = QStringLiteral("idle"); // "play", "pause", "stop" or "idle"
    QString timeMode; // the time display mode's raw value
    std::vector<WebCue> playing;
    WebNext next;
    WebTimer timer;
    WebStyle style;

    bool operator==(const WebSnapshot&) const = default;
};

// The snapshot of the show model as it stands: main thread only (where the model lives). Every
// file path put on a cue is recorded in ids. now is the time of day shown by the clock (in the
// system's time zone, with ASCII digits).
WebSnapshot makeSnapshot(const OSCManager& manager, WaveformIdTable& ids, const QDateTime& now);

// What is sent while there is no show model.
const WebSnapshot& emptySnapshot();

// Compact JSON, keys in the order above, numbers in their shortest form (22, 0.1). A number that
// is not finite is left out where it is optional and written 0 where it is required. Any thread.
QByteArray encodeSnapshot(const WebSnapshot& snapshot);

// The snapshot's text rules, one job each.

// "rgba(r,g,b,a)" of the colour's sRGB components, each × 255 truncated, the alpha (or the one
// given) with three decimals.
QString cssColor(const QColor& color, std::optional<double> alpha = std::nullopt);
// "#000" on a light badge colour, "#fff" on a dark one.
QString badgeTextColor(const QColor& color);
// The CSS font stack of the badges: the chosen font, quoted, before the design's stack.
QString badgeFontStack(FontDesign design, const std::optional<QString>& fontName);

} // namespace vantrel

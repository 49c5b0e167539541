#pragma once

#include "show/settings/DisplayChoices.h"
#include "show/FieldGroup.h"

#include "text/AppLanguage.h"

#include "shared/Colors.h"

#include <QColor>
#include <QString>

#include <optional>

namespace vantrel {

// The operator's display and link settings, each with its default. The settings table
// (SettingsTable.h) says how each one is read from and written to the user defaults; the field
// name is the setting's key. Sizes are in points, durations in seconds. Main thread only.
struct ShowSettings : FieldGroup {
    using FieldGroup::FieldGroup;

    // Language and QLab's address.
    Published<AppLanguage> appLanguage{m_owner, AppLanguage::simplifiedChinese};
    Published<QString> qlabHost{m_owner, QStringLiteral("127.0.0.1")};
    Published<quint16> qlabPort{m_owner, 53000};

    // Font sizes.
    Published<double> activeCueFontSize{m_owner, 70};
    Published<double> playheadCueFontSize{m_owner, 70};
    Published<double> playingCueTitleFontSize{m_owner, 22};
    Published<double> nextCueTitleFontSize{m_owner, 22};
    Published<double> elapsedTimeFontSize{m_owner, 24};
    Published<double> playingCueCompactFontSize{m_owner, 10};
    Published<double> cueNumberFontSize{m_owner, 17};
    Published<double> playingCueBadgeFontSize{m_owner, 16};
    Published<double> nextCueBadgeFontSize{m_owner, 16};

    // Mic badges and the mic reminder.
    Published<double> micBadgeSize{m_owner, 28};
    Published<bool> micPlotEnabled{m_owner, true};
    Published<QColor> micBadgeColor{m_owner, standardColor(StandardColor::Yellow)};
    Published<bool> micReminderEnabled{m_owner, false};
    Published<double> micReminderLeadTime{m_owner, 10};
    Published<double> micReminderBlinkDuration{m_owner, 0.5};
    Published<qint64> micReminderBlinkCount{m_owner, 6};
    Published<double> micReminderBadgeSize{m_owner, 96};
    Published<qint64> micReminderRows{m_owner, 1};
    Published<bool> micReminderSeparateWindow{m_owner, false};
    Published<QColor> micReminderColor{m_owner, QColor::fromRgbF(1.0f, 0.45f, 0.0f, 1.0f)};

    // Panels of the main window and their times.
    Published<FontDesign> elapsedTimeFontDesign{m_owner, FontDesign::monospaced};
    Published<bool> swapCuePositions{m_owner, false};
    Published<bool> showPlayingCue{m_owner, true};
    Published<bool> showNextCue{m_owner, true};
    Published<bool> showTimer{m_owner, true};
    Published<bool> showPlayingCueWaveform{m_owner, true};
    Published<bool> showNextCueWaveform{m_owner, true};
    Published<bool> showLevelMeter{m_owner, true};
    Published<double> waveformHeight{m_owner, 120};
    Published<bool> waveformMonoOnly{m_owner, false};
    Published<double> elapsedTimeCompensation{m_owner, 1.0};
    Published<double> remainingTimeCompensation{m_owner, 1.0};
    Published<TimeDisplayMode> timeDisplayMode{m_owner, TimeDisplayMode::both};

    // Card borders.
    Published<double> playingCueBorderWidth{m_owner, 2};
    Published<bool> playingCueBlinking{m_owner, false};
    Published<double> playingCueBlinkingDuration{m_owner, 1.0};
    Published<QColor> playingCueBlinkingColor{m_owner, standardColor(StandardColor::Green)};
    Published<double> nextCueBorderWidth{m_owner, 2};
    Published<bool> nextCueBlinking{m_owner, true};
    Published<double> nextCueBlinkingDuration{m_owner, 1.0};
    Published<QColor> nextCueBlinkingColor{m_owner, standardColor(StandardColor::Yellow)};

    // Fonts: a design of the system font, or a font's PostScript name (absent: the system font).
    Published<FontDesign> playingCueFontDesign{m_owner, FontDesign::rounded};
    Published<FontDesign> nextCueFontDesign{m_owner, FontDesign::rounded};
    Published<std::optional<QString>> playingCueFontName{m_owner};
    Published<std::optional<QString>> nextCueFontName{m_owner};
    Published<std::optional<QString>> playingCueTitleFontName{m_owner};
    Published<std::optional<QString>> nextCueTitleFontName{m_owner};
    Published<std::optional<QString>> elapsedTimeFontName{m_owner};

    // Border animations.
    Published<BlinkingMode> playingCueBlinkingMode{m_owner, BlinkingMode::normal};
    Published<double> playingCueMarqueeHighlightRange{m_owner, 0.1}; // share of the perimeter
    Published<qint64> playingCueDotsCount{m_owner, 8};
    Published<BlinkingMode> nextCueBlinkingMode{m_owner, BlinkingMode::normal};
    Published<double> nextCueMarqueeHighlightRange{m_owner, 0.1};
    Published<qint64> nextCueDotsCount{m_owner, 8};

    // Colours of the progress bar and the waveforms.
    Published<QColor> playingCueProgressColor{m_owner, standardColor(StandardColor::Blue)};
    Published<QColor> waveformFillColor{m_owner, standardColor(StandardColor::Gray)};
    Published<QColor> waveformStrokeColor{m_owner, standardColor(StandardColor::Gray)};
    Published<QColor> playingCueWaveformFillColor{m_owner, standardColor(StandardColor::Gray)};
    Published<QColor> playingCueWaveformStrokeColor{m_owner, standardColor(StandardColor::Gray)};
    Published<QColor> playingCuePlayheadColor{m_owner, standardColor(StandardColor::Yellow)};
    Published<QColor> nextCueWaveformFillColor{m_owner, standardColor(StandardColor::Gray)};
    Published<QColor> nextCueWaveformStrokeColor{m_owner, standardColor(StandardColor::Gray)};
};

} // namespace vantrel

#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace vantrel {

class MicBadge;
class OSCManager;
class TrailingBadgeLayout;

// The mic badges of one cue, gathered at the right and wrapping into further lines (badges of
// micBadgeSize in micBadgeColor, numbers in the playback-time font). In rehearsal every mic from
// 1 to the mic count shows, lit where the cue has it, and a click toggles that mic for the cue
// through setMicAssignment; in performance only the cue's mics show and clicks do nothing.
// Hidden, taking no height, while there is no badge. Follows the model by itself. Main thread
// only; the model outlives it.
class MicBadgeRow : public QWidget {
    Q_OBJECT
public:
    explicit MicBadgeRow(OSCManager& model, QWidget* parent = nullptr);

    // The cue whose mics show; without an id, clicks change nothing.
    void setCue(const std::optional<QString>& cueID, const QString& name,
                const std::optional<QString>& number);

    QList<MicBadge*> badges() const { return m_badges; }

private:
    void refresh();
    void toggle(qint64 mic);

    OSCManager& m_model;
    std::optional<QString> m_cueID;
    QString m_name;
    std::optional<QString> m_number;
    TrailingBadgeLayout* m_layout;
    QList<MicBadge*> m_badges; // in layout order; kept and updated in place
};

} // namespace vantrel

#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace vantrel {

class CueTag;
class MicBadgeRow;
class OSCManager;

// The tag row of the playing cue: the number tag, AUTO CONTINUE, AUTO FOLLOW and LOOP, and at
// the right the cue's mic badges, all bottom-aligned. Main thread only; the model outlives it.
class PlayingCueTags : public QWidget {
    Q_OBJECT
public:
    explicit PlayingCueTags(OSCManager& model, QWidget* parent = nullptr);

    struct Tags {
        std::optional<QString> number; // the number tag's text
        bool autoContinue = false;
        bool autoFollow = false;
        bool loop = false;
        // The cue whose mics show (MicBadgeRow::setCue).
        std::optional<QString> micCueID;
        QString name;
        std::optional<QString> cueNumber;
    };
    void setTags(const Tags& tags);

    CueTag* numberTag() const { return m_number; }
    CueTag* autoContinueTag() const { return m_autoContinue; }
    CueTag* autoFollowTag() const { return m_autoFollow; }
    CueTag* loopTag() const { return m_loop; }
    MicBadgeRow* micBadgeRow() const { return m_mics; }

private:
    OSCManager& m_model;
    CueTag* m_number;
    CueTag* m_autoContinue;
    CueTag* m_autoFollow;
    CueTag* m_loop;
    MicBadgeRow* m_mics;
};

} // namespace vantrel

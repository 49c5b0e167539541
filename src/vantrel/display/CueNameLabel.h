#pragma once

#include <QLabel>

namespace vantrel {

// A cue card's name: centred lines that wrap at word boundaries, and inside a word too when the
// word alone is wider than the label, so a name is never cut off or lost at any width. Its size
// hint is the name on one line; its height follows its width. Plain text. Main thread only.
class CueNameLabel : public QLabel {
    Q_OBJECT
public:
    explicit CueNameLabel(QWidget* parent = nullptr);

    // The widest word of the text in the label's font, in whole pixels.
    int longestWordWidth() const;
    // The lines the text takes at `width`.
    int lineCount(int width) const;
    // The text of each of those lines, without the white space it was broken at.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantrel

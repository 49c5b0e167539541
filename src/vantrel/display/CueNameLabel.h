#pragma once

#include <QLabel>

namespace vantrel {

// A cue card's name: centred lines that keep the name's own line breaks and wrap where its
// script allows a break (between words, between CJK characters), inside a word only when the
// word alone is wider than the label and never inside a character cluster, so a name is never
// cut off or lost at any width. Measuring, counting lines and painting use one layout. Its size
// hint is the name's widest line unwrapped; its height follows its width. Given less height than
// that, it shows from its first line. Plain text. Main thread only.
class CueNameLabel : public QLabel {
    Q_OBJECT
public:
    explicit CueNameLabel(QWidget* parent = nullptr);

    // The widest run of the text between two places where a line may break, in the label's
    // font, in whole pixels: the narrowest the name can be set without a break inside a word.
    int longestWordWidth() const;
    // The widest of the name's own lines, unwrapped, in whole pixels.
    int oneLineWidth() const;
    // The lines the text takes at `width`.
    int lineCount(int width) const;
    // The text of each of those lines, without the white space or line break it ends at.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantrel

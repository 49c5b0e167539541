#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>

namespace vantrel {

// A font of the marker rows with its metrics, and whether it draws every printable ASCII
// character itself (text of those alone then needs no fallback face, so no shaping to measure).
struct MarkerRowFont {
    explicit MarkerRowFont(const QFont& font);

    QFont font;
    QFontMetricsF metrics;
    bool drawsAscii;
};

// One text of a marker row, measured once for every width the row may take. A row shows at
// most two lines, so only the start of a long text is ever set (`setLength` characters at
// most), and the whole text stays with its record. A line is as tall as the tallest face that
// draws the text: a fallback face for another script (Hanzi beside Latin) often has taller
// lines than the row's own font.
//
// Main thread only (fonts).
struct MarkerRowText {
    // A name keeps its line breaks; a one-line text reads them as spaces.
    enum class Breaks { Keep, AsSpaces };
    static constexpr qsizetype setLength = 2048;

    qreal width = 0;     // the first line's natural width, raised to a whole pixel
    int ascent = 0;      // from a line's top to its baseline, whole pixels
    int height = 0;      // one line's height, whole pixels
    bool oneLine = true; // no line break and nothing cut off: one line wherever `width` fits

    static MarkerRowText measure(const QString& text, const MarkerRowFont& font, Breaks breaks);

    // The lines `text` shows in `width`, `maxLines` at most: all but the last wrap at word
    // boundaries (anywhere in a word too long for a line) or at a line break; the last ends at
    // a line break and is elided when text is left. Sets no more of the text than can show.
    static QStringList lines(const QString& text, const MarkerRowFont& font, int width,
                             int maxLines, Breaks breaks);
};

} // namespace vantrel

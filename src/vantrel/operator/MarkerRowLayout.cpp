/*
 * Turns a record into placed texts in three steps: the texts are measured without regard to width,
 * a rectangle is divided among them by arithmetic, and the texts are then broken into lines for
 * the resulting boxes. The last step must get the same measure and editing state as the second,
 * since it places baselines by the measure's heights inside boxes sized from them. Measuring and
 * drawing share the fonts of rowFont, so both see the same faces.
 */
#include "operator/MarkerRowLayout.h"

#include "operator/MarkerRecordController.h"

#include "show/markers/MarkerRecord.h"

#include "shared/Colors.h"
#include "ui/FontSize.h"

#include <algorithm>

namespace vantrel {
namespace {

using Part = MarkerRowRun::Part;
using Breaks = MarkerRowText::Breaks;

// Pixels between the number's line and the name below it.
constexpr int cueLineSpacing = 4;

const QString placeholderText = QStringLiteral("备注");

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

// "#" and the cue number, no longer than a row can show.
QString numberText(const QString& number)
{
    // Measuring and drawing both take the text from here, so the number's width is that of the
    // text shown, and an overlong number is not copied whole.
    return QStringLiteral("#") + number.left(MarkerRowText::setLength);
}

} // namespace

QString MarkerRowLayout::readOnlyMarkText()
{
    return QStringLiteral("只读：备注太长");
}

QFont MarkerRowLayout::timeFont()
{
    return systemFont(14, QFont::DemiBold);
}

QFont MarkerRowLayout::numberFont()
{
    return systemFont(12, QFont::Medium);
}

QFont MarkerRowLayout::nameFont()
{
    return systemFont(14, QFont::DemiBold);
}

QFont MarkerRowLayout::noteFont(bool placeholder)
{
    QFont font = systemFont(14, QFont::DemiBold);
    font.setItalic(placeholder);
    return font;
}

// The references stay valid until the program ends. The first call builds all five fonts,
// whichever part it asks for, and `placeholder` matters only for the note.
const MarkerRowFont& MarkerRowLayout::rowFont(Part part, bool placeholder)
{
    // Built once: measuring thousands of rows reuses their metrics.
    static const MarkerRowFont time(timeFont());
    static const MarkerRowFont number(numberFont());
    static const MarkerRowFont name(nameFont());
    static const MarkerRowFont note(noteFont(false));
    static const MarkerRowFont placeholderFont(noteFont(true));
    switch (part) {
    case Part::Time:
        return time;
    case Part::Number:
        return number;
    case Part::Name:
        return name;
    case Part::ReadOnlyMark:
        return note; // upright, unlike the placeholder: slanted Han glyphs read poorly
    case Part::Note:
        break;
    }
    return placeholder ? placeholderFont : note;
}

MarkerRowMeasure MarkerRowMeasure::of(const MarkerRecord& record)
{
    // The same words serve every empty note, so they are measured once and copied into each
    // measure.
    static const MarkerRowText placeholder = MarkerRowText::measure(
        placeholderText, MarkerRowLayout::rowFont(Part::Note, true), Breaks::AsSpaces);

    MarkerRowMeasure measure;
    measure.time = MarkerRowText::measure(MarkerRecordController::formatTime(record.elapsedTime),
                                          MarkerRowLayout::rowFont(Part::Time), Breaks::AsSpaces);
    // Without a cue number the number's measure keeps its zero width and height, and `hasNumber`
    // tells the later steps to skip it.
    measure.hasNumber = record.cueNumber.has_value();
    if (measure.hasNumber)
        measure.number =
            MarkerRowText::measure(numberText(*record.cueNumber),
                                   MarkerRowLayout::rowFont(Part::Number), Breaks::AsSpaces);
    // A kept line break makes `oneLine` false, and the width is then that of the first line alone:
    // "Intro" over "Part 2" takes two lines however wide the row is.
    measure.name =
        MarkerRowText::measure(record.cueName, MarkerRowLayout::rowFont(Part::Name), Breaks::Keep);
    const QString& note = record.note.get();
    // Only a note of no characters counts as empty; one made of spaces is measured as it stands.
    measure.placeholder = note.isEmpty();
    measure.note =
        measure.placeholder
            ? placeholder
            : MarkerRowText::measure(note, MarkerRowLayout::rowFont(Part::Note), Breaks::AsSpaces);
    // Counted in UTF-16 units: 4096 can still be edited, 4097 cannot.
    measure.readOnly = note.size() > MarkerRowLayout::editableNoteLength;
    // For an editable note the mark keeps its zero width, so it has no say in the note's width
    // below.
    if (measure.readOnly) {
        static const MarkerRowText mark =
            MarkerRowText::measure(MarkerRowLayout::readOnlyMarkText(),
                                   MarkerRowLayout::rowFont(Part::ReadOnlyMark), Breaks::AsSpaces);
        measure.readOnlyMark = mark;
    }
    return measure;
}

MarkerRowLayout MarkerRowLayout::of(const MarkerRowMeasure& measure, QRect rect, int editorHeight)
{
    MarkerRowLayout row;
    const QRect inner = rect.adjusted(padding, padding, -padding, -padding);
    const int timeWidth = int(measure.time.width);
    const bool editing = editorHeight > 0;
    // The two gaps lie between time and cue and between cue and note. A rectangle 400 wide leaves
    // 384 inside its padding; a time of 60 then leaves 300 free. A row too narrow for the time
    // gets 0, not a negative width.
    const int free = std::max(0, inner.width() - timeWidth - 2 * spacing);
    // A click on the cue loads the marker; one on the note edits it. The cue keeps the room
    // its number and name need, and the note gives way first (to a second line, then an
    // ellipsis): it takes at most half of what the time leaves, so the part that loads stays
    // the larger part of every row. Beside a cue that needs more, the note keeps a quarter.
    const int cueNeed =
        int(std::max(measure.hasNumber ? measure.number.width : 0.0, measure.name.width));
    const int half = free / 2;
    const int noteNeed = int(std::max(measure.note.width, measure.readOnlyMark.width));
    // With 300 free, a cue needing 100 and a note needing 200, the note gets its cap of 150. If
    // the cue needs 260, only 40 would be left, so the note gets the quarter, 75. A note needing
    // 40 takes just 40. An open editor gets half whatever the texts need.
    const int noteWidth =
        editing ? half : std::min({noteNeed, half, std::max(free - cueNeed, free / 4)});
    // The cue takes all the rest, so the columns and their gaps fill the inner width exactly.
    const int cueWidth = free - noteWidth;

    row.timeRect = QRect(inner.left(), inner.top(), timeWidth, measure.time.height);
    // QRect::right() is the last pixel inside, hence the 1: a time at 8 with width 60 ends at 67,
    // and the cue starts at 80.
    const int cueLeft = row.timeRect.right() + 1 + spacing;
    int cueTop = inner.top();
    if (measure.hasNumber) {
        row.numberRect = QRect(cueLeft, cueTop, cueWidth, measure.number.height);
        cueTop += measure.number.height + cueLineSpacing;
    }
    // The second line is reserved whenever the name has a break, was cut when measured or is wider
    // than the column; the same count later caps the lines drawn.
    row.nameLines = measure.name.oneLine && measure.name.width <= cueWidth ? 1 : 2;
    row.nameRect = QRect(cueLeft, cueTop, cueWidth, row.nameLines * measure.name.height);
    row.noteLines = editing || (measure.note.oneLine && measure.note.width <= noteWidth) ? 1 : 2;
    int noteHeight = editing ? editorHeight : row.noteLines * measure.note.height;
    if (measure.readOnly && !editing)
        noteHeight += measure.readOnlyMark.height; // the mark's line under the note
    row.noteRect = QRect(cueLeft + cueWidth + spacing, inner.top(), noteWidth, noteHeight);

    // The tallest column decides. A number 15 high over two name lines of 17 needs 15 + 4 + 34 =
    // 53, and the padding makes the row 69. The given rectangle's height plays no part.
    const int content =
        std::max({row.timeRect.height(), row.nameRect.bottom() + 1 - inner.top(), noteHeight});
    row.height = content + 2 * padding;
    return row;
}

QList<MarkerRowRun> MarkerRowLayout::runs(const MarkerRecord& record,
                                          const MarkerRowMeasure& measure, bool editing) const
{
    QList<MarkerRowRun> runs;
    // MarkerRowText::lines returns at least one line, an empty one for empty text, so there is
    // always a first.
    const auto firstLine = [](const QString& text, const MarkerRowFont& font, int width) {
        return MarkerRowText::lines(text, font, width, 1, Breaks::AsSpaces).value(0);
    };

    const MarkerRowFont& time = rowFont(Part::Time);
    // QPainter draws text from its baseline, so each run adds the measured ascent to its line's
    // top. The time's box is as wide as its text, so it is not elided.
    runs.push_back({Part::Time, MarkerRecordController::formatTime(record.elapsedTime), time.font,
                    standardColor(StandardColor::Yellow),
                    QPointF(timeRect.left(), timeRect.top() + measure.time.ascent)});
    if (measure.hasNumber) {
        const MarkerRowFont& number = rowFont(Part::Number);
        runs.push_back({Part::Number,
                        firstLine(numberText(*record.cueNumber), number, numberRect.width()),
                        number.font, white(0.7),
                        QPointF(numberRect.left(), numberRect.top() + measure.number.ascent)});
    }
    // Every line of the name as tall as the name's tallest face, so no glyph reaches the next.
    const MarkerRowFont& name = rowFont(Part::Name);
    const QStringList lines =
        MarkerRowText::lines(record.cueName, name, nameRect.width(), nameLines, Breaks::Keep);
    for (qsizetype i = 0; i < lines.size(); ++i)
        runs.push_back({Part::Name, lines[i], name.font, Qt::white,
                        QPointF(nameRect.left(), nameRect.top() + int(i) * measure.name.height +
                                                     measure.name.ascent)});
    // The editor lies over the note's box with a translucent background, so a note drawn here
    // would show through it; the box has no room for the mark then either.
    if (!editing) {
        // Font, text and break handling must match those used in measuring, or the lines would not
        // fit the height reserved.
        const MarkerRowFont& note = rowFont(Part::Note, measure.placeholder);
        const QString& text = measure.placeholder ? placeholderText : record.note.get();
        const QStringList noteShown =
            MarkerRowText::lines(text, note, noteRect.width(), noteLines, Breaks::AsSpaces);
        for (qsizetype i = 0; i < noteShown.size(); ++i)
            runs.push_back({Part::Note, noteShown[i], note.font,
                            measure.placeholder ? white(0.4) : QColor(Qt::white),
                            QPointF(noteRect.left(), noteRect.top() + int(i) * measure.note.height +
                                                         measure.note.ascent)});
        if (measure.readOnly) {
            const MarkerRowFont& mark = rowFont(Part::ReadOnlyMark);
            // Placed below the reserved lines, not the drawn ones, to match the height added in
            // the layout. A note this long exceeds `setLength`, so it always reserves two lines.
            runs.push_back(
                {Part::ReadOnlyMark, firstLine(readOnlyMarkText(), mark, noteRect.width()),
                 mark.font, white(0.5),
                 QPointF(noteRect.left(), noteRect.top() + noteLines * measure.note.height +
                                              measure.readOnlyMark.ascent)});
        }
    }
    return runs;
}

} // namespace vantrel

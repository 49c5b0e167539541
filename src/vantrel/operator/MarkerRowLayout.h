#pragma once

#include "operator/MarkerRowText.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

namespace vantrel {

class MarkerRecord;

// A record's row texts measured for every width: all a row's height needs, so a new width
// costs arithmetic, not text layout. The note's is the placeholder's while the note is empty.
// A note too long to edit here has the words that say so on a line below it (`readOnlyMark`).
struct MarkerRowMeasure {
    MarkerRowText time, number, name, note, readOnlyMark;
    bool hasNumber = false;
    bool placeholder = false;
    bool readOnly = false;

    static MarkerRowMeasure of(const MarkerRecord& record);
};

// One text a row draws, at its baseline.
struct MarkerRowRun {
    enum class Part { Time, Number, Name, Note, ReadOnlyMark };

    Part part;
    QString text;
    QFont font;
    QColor color;
    QPointF baseline;
};

// Where the parts of one location-memory row lie in its rectangle: the time in yellow, the cue
// column ("#number" over the name, at most two lines) taking the width left, and the note (at
// most two lines, or the placeholder "备注", or its one-line editor; a note too long to edit has
// "只读：备注太长" on a line below). The cue column keeps the room its text needs before the note
// gets any: the note takes at most half of the width the time leaves.
struct MarkerRowLayout {
    static constexpr int padding = 8;
    static constexpr int spacing = 12;
    // The longest note the one-line editor takes. It lays out its whole text again at every key:
    // past this typing would lag. A longer note (only a file brings one) is shown, not edited.
    static constexpr qsizetype editableNoteLength = 4096;
    static QString readOnlyMarkText();

    QRect timeRect, numberRect, nameRect, noteRect; // numberRect is empty without a cue number
    int nameLines = 1;
    int noteLines = 1;
    int height = 0;

    static QFont timeFont();
    static QFont numberFont();
    static QFont nameFont();
    static QFont noteFont(bool placeholder);
    static const MarkerRowFont& rowFont(MarkerRowRun::Part part, bool placeholder = false);

    // `editorHeight` is the note editor's height while it is open, else 0.
    static MarkerRowLayout of(const MarkerRowMeasure& measure, QRect rect, int editorHeight);

    // The texts of `record` in this layout, elided to their boxes; no note while it is edited.
    QList<MarkerRowRun> runs(const MarkerRecord& record, const MarkerRowMeasure& measure,
                             bool editing) const;
};

} // namespace vantrel

#pragma once

#include <QByteArray>
#include <QList>
#include <QRawFont>
#include <QString>

namespace vantrel {

// Mends the text layer of a PDF written by Qt's PDF writer, so that copying, searching and
// screen readers get the characters that were drawn.
//
// The writer maps each embedded glyph back to the first code point whose cmap entry names that
// glyph. Fonts that draw several code points with one glyph (Noto CJK draws the Kangxi radical
// U+2F00 and the ideograph U+4E00 alike, and U+2ED3 and U+957F) thus give common Chinese
// characters the text of radicals. Every glyph whose code point was not drawn, while a drawn
// character that `fonts` (or its compatibility decomposition) draw with the same glyph was, is
// given that character instead; the cross-reference table is rewritten to match.
//
// `drawn` holds every text drawn (its order does not matter). Returns false, leaving `pdf` as it
// was, when the document does not have the layout the writer gives it. Pure.
bool restoreDrawnCharacters(QByteArray& pdf, const QString& drawn, const QList<QRawFont>& fonts);

} // namespace vantrel

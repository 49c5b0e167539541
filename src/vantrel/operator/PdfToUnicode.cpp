/*
 * Corrects the ToUnicode streams of a PDF held in memory. restoreDrawnCharacters looks up the
 * stream behind each reference, parseCMap turns it into a map from codes to text, DrawnTwins
 * proposes a drawn character for text that was not drawn, and writeCMap serialises the map again
 * if it changed. The changes are gathered as Edits whose offsets refer to the untouched input, and
 * applyEdits splices them in one pass and corrects the cross-reference offsets. The caller's bytes
 * are replaced only after the last step has succeeded, so a failure leaves them as they were.
 */
#include "operator/PdfToUnicode.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace vantrel {
namespace {

// One replacement of bytes of the original document.
struct Edit {
    // An offset into the input, not the output, so edits can be gathered in any order without
    // adjusting one for another.
    qsizetype at;
    qsizetype length;
    QByteArray with;
};

// Pads to four digits to fit the two-byte code space that writeCMap declares: 0x41 gives <0041>.
QByteArray hex(uint value)
{
    return '<' + QByteArray::number(value, 16).toUpper().rightJustified(4, '0') + '>';
}

// The code-to-text pairs of a ToUnicode CMap as the writer writes it: ranges with one start
// value or an array, and single codes; BMP values only.
std::optional<QMap<uint, uint>> parseCMap(const QByteArray& cmap)
{
    // The third group takes either a whole bracketed array or one start value; the first character
    // tells them apart below.
    static const QRegularExpression range(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(\\[[^\\]]*\\]|<[0-9A-Fa-f]+>)"));
    static const QRegularExpression single(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>"));
    static const QRegularExpression value(QStringLiteral("<([0-9A-Fa-f]+)>"));
    const QString text = QString::fromLatin1(cmap);
    QMap<uint, uint> map;
    // Collects the text between each pair of begin and end keywords, since a CMap may split its
    // entries over several blocks.
    const auto section = [&text](const QString& begin, const QString& end) {
        QStringList parts;
        for (qsizetype at = text.indexOf(begin); at >= 0; at = text.indexOf(begin, at + 1)) {
            const qsizetype stop = text.indexOf(end, at);
            if (stop < 0)
                return QStringList{};
            parts << text.mid(at + begin.size(), stop - at - begin.size());
        }
        return parts;
    };
    for (const QString& part :
         section(QStringLiteral("beginbfrange"), QStringLiteral("endbfrange"))) {
        for (auto it = range.globalMatch(part); it.hasNext();) {
            const auto match = it.next();
            const uint first = match.captured(1).toUInt(nullptr, 16);
            const uint last = match.captured(2).toUInt(nullptr, 16);
            const QString to = match.captured(3);
            // The order is tested first because the difference is unsigned and would wrap for a
            // reversed range.
            if (last < first || last - first > 0xFFFF)
                return std::nullopt;
            // An array gives one text per code and the shorter side ends the loop: <0003> <0005>
            // [<0041> <0042>] maps 3 and 4 and leaves 5 unmapped.
            if (to.startsWith(u'[')) {
                uint code = first;
                for (auto values = value.globalMatch(to); values.hasNext() && code <= last; ++code)
                    map.insert(code, values.next().captured(1).toUInt(nullptr, 16));
            } else {
                // Drops the angle brackets and counts up from the start value: <0010> <0012>
                // <4E00> maps 0x10 to 4E00, 0x11 to 4E01 and 0x12 to 4E02.
                const uint start = to.mid(1, to.size() - 2).toUInt(nullptr, 16);
                for (uint code = first; code <= last; ++code)
                    map.insert(code, start + (code - first));
            }
        }
    }
    // Single codes are read after the ranges, so a code listed in both takes its text from here.
    for (const QString& part :
         section(QStringLiteral("beginbfchar"), QStringLiteral("endbfchar"))) {
        for (auto it = single.globalMatch(part); it.hasNext();) {
            const auto match = it.next();
            map.insert(match.captured(1).toUInt(nullptr, 16),
                       match.captured(2).toUInt(nullptr, 16));
        }
    }
    // Iterating a QMap yields its values, here the texts. One above FFFF, such as a surrogate pair
    // in a single eight-digit string, would be cut by the char16_t casts in DrawnTwins, so the
    // whole map is refused.
    for (const uint text : map)
        if (text > 0xFFFF)
            return std::nullopt;
    return map;
}

// Writes single codes only, because a replaced value can break the run that a range relied on. The
// result seldom has the length of the stream it replaces, so the caller must write a new /Length
// with it.
QByteArray writeCMap(const QMap<uint, uint>& map)
{
    QByteArray out = "/CIDInit /ProcSet findresource begin\n"
                     "12 dict begin\n"
                     "begincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n"
                     "/CMapType 2 def\n"
                     "1 begincodespacerange\n"
                     "<0000> <FFFF>\n"
                     "endcodespacerange\n";
    // At most 100 entries per block.
    const QList<uint> codes = map.keys();
    // The count has to precede its block, so it is worked out first: 250 codes give blocks of 100,
    // 100 and 50.
    for (qsizetype from = 0; from < codes.size(); from += 100) {
        const qsizetype count = std::min<qsizetype>(100, codes.size() - from);
        out += QByteArray::number(count) + " beginbfchar\n";
        for (qsizetype i = from; i < from + count; ++i)
            out += hex(codes[i]) + ' ' + hex(map.value(codes[i])) + '\n';
        out += "endbfchar\n";
    }
    out += "endcmap\n"
           "CMapName currentdict /CMap defineresource pop\n"
           "end\n"
           "end\n";
    return out;
}

// Finds, for a code point that was not drawn, the drawn character that the same glyph stands
// for: by its compatibility decomposition (the Kangxi radicals), or in one of the fonts.
class DrawnTwins {
public:
    // Indexes the drawn characters by glyph once per font, so that of() needs one lookup per font.
    // When two drawn characters share a glyph, the one the set yields first is kept.
    DrawnTwins(const QSet<uint>& drawn, const QList<QRawFont>& fonts)
        : m_drawn(drawn)
    {
        for (const QRawFont& font : fonts) {
            QHash<quint32, uint> byGlyph;
            for (const uint c : drawn) {
                const quint32 glyph = glyphOf(font, c);
                // Glyph 0 is the missing-glyph shape; indexing it would make unrelated characters
                // twins.
                if (glyph != 0 && !byGlyph.contains(glyph))
                    byGlyph.insert(glyph, c);
            }
            m_fonts.push_back({font, byGlyph});
        }
    }

    // Tries the decomposition before the fonts: U+2F00 decomposes to U+4E00, which is returned if
    // it was drawn. Decompositions of several characters are passed over, as one code here gets
    // one text. Among the fonts, the first in list order with a match decides. `code` must fit in
    // 16 bits, which parseCMap ensures.
    std::optional<uint> of(uint code) const
    {
        const QString decomposed = QChar(char16_t(code)).decomposition();
        if (decomposed.size() == 1 && m_drawn.contains(decomposed.front().unicode()))
            return decomposed.front().unicode();
        for (const auto& [font, byGlyph] : m_fonts) {
            const quint32 glyph = glyphOf(font, code);
            if (glyph != 0 && byGlyph.contains(glyph))
                return byGlyph.value(glyph);
        }
        return std::nullopt;
    }

private:
    static quint32 glyphOf(const QRawFont& font, uint code)
    {
        const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(char16_t(code))));
        return glyphs.isEmpty() ? 0 : glyphs.front();
    }

    // Held by reference, so the set must outlive this object; restoreDrawnCharacters declares it
    // first.
    const QSet<uint>& m_drawn;
    std::vector<std::pair<QRawFont, QHash<quint32, uint>>> m_fonts;
};

// Applies the edits (not overlapping) and moves every offset of the cross-reference table and
// "startxref" by what the edits before it added or removed.
std::optional<QByteArray> applyEdits(const QByteArray& pdf, std::vector<Edit> edits)
{
    // A copy taken before the table's own edits are appended, so that moved() counts the object
    // edits alone. Leaving out the table entries is harmless, as their replacements keep the same
    // ten digits.
    const std::vector<Edit> objects = edits;
    // Sums the growth of the edits that start before the offset: with one that adds 12 bytes and
    // one that removes 40, 5000 becomes 4972.
    const auto moved = [&objects](qsizetype offset) {
        qsizetype shift = 0;
        for (const Edit& edit : objects)
            if (edit.at < offset)
                shift += edit.with.size() - edit.length;
        return QByteArray::number(offset + shift);
    };

    static const QRegularExpression startXref(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    // The trailer is sought in the last 64 bytes only, and its match positions are relative to
    // this start.
    const qsizetype tailStart = std::max<qsizetype>(0, pdf.size() - 64);
    const QRegularExpressionMatch tail = startXref.match(QString::fromLatin1(pdf.mid(tailStart)));
    if (!tail.hasMatch())
        return std::nullopt;
    const qsizetype xref = tail.captured(1).toLongLong();
    // Accepts only a plain table whose first section starts at object 0; a cross-reference stream
    // ends in nullopt here.
    static const QRegularExpression header(QStringLiteral("^xref\\s+0\\s+(\\d+)\\s*\\n"));
    const QRegularExpressionMatch table = header.match(QString::fromLatin1(pdf.mid(xref, 32)));
    if (!table.hasMatch())
        return std::nullopt;
    constexpr qsizetype entrySize = 20; // "0000012345 00000 n \n"
    const qsizetype entries = table.captured(1).toLongLong();
    const qsizetype first = xref + table.capturedLength(0);
    // The entries must end before the startxref keyword, which also keeps the indexing below
    // inside the document.
    if (first + entries * entrySize > tailStart + tail.capturedStart(0))
        return std::nullopt;
    for (qsizetype i = 0; i < entries; ++i) {
        const qsizetype at = first + i * entrySize;
        // The type letter follows ten digits, a space, five digits and a space, hence offset 17.
        // Entries other than 'n' hold no object position and stay as they are.
        if (pdf[at + 17] == 'n')
            edits.push_back({at, 10, moved(pdf.mid(at, 10).toLongLong()).rightJustified(10, '0')});
    }
    edits.push_back({tailStart + tail.capturedStart(1), tail.capturedLength(1), moved(xref)});

    // The copy loop only moves forward, while the edits come in order of reference rather than
    // position.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    QByteArray out;
    out.reserve(pdf.size() + 1024);
    qsizetype at = 0;
    for (const Edit& edit : edits) {
        out += pdf.mid(at, edit.at - at);
        out += edit.with;
        at = edit.at + edit.length;
    }
    out += pdf.mid(at);
    return out;
}

} // namespace

// Returns true as well when nothing needed changing. The set holds UTF-16 units, so a character
// beyond U+FFFF enters it as its two surrogates.
bool restoreDrawnCharacters(QByteArray& pdf, const QString& drawnText, const QList<QRawFont>& fonts)
{
    QSet<uint> drawn;
    for (const QChar c : drawnText)
        drawn.insert(c.unicode());
    const DrawnTwins twins(drawn, fonts);

    static const QRegularExpression reference(QStringLiteral("/ToUnicode (\\d+) 0 R"));
    static const QRegularExpression lengthKey(
        QStringLiteral("^<<\\s*/Length (\\d+)\\s*>>\\s*\\n?stream\\r?\\n"));
    std::vector<Edit> edits;
    // Fonts may share one ToUnicode object; handling it twice would produce overlapping edits.
    QSet<QString> seen;
    const QString text = QString::fromLatin1(pdf);
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QString object = it.next().captured(1);
        if (seen.contains(object))
            continue;
        seen.insert(object);
        // The leading newline keeps object 5 from matching inside "15 0 obj".
        const QByteArray opening = '\n' + object.toLatin1() + " 0 obj\n";
        const qsizetype start = pdf.indexOf(opening);
        if (start < 0)
            return false;
        const qsizetype dictionary = start + opening.size();
        // The dictionary may hold /Length and nothing else, so a stream with a /Filter is refused
        // instead of being parsed as text.
        const QRegularExpressionMatch head =
            lengthKey.match(QString::fromLatin1(pdf.mid(dictionary, 64)));
        if (!head.hasMatch())
            return false;
        const qsizetype content = dictionary + head.capturedLength(0);
        const qsizetype length = head.captured(1).toLongLong();
        if (content + length > pdf.size())
            return false;
        const std::optional<QMap<uint, uint>> parsed = parseCMap(pdf.mid(content, length));
        if (!parsed)
            return false;
        QMap<uint, uint> map = *parsed;
        bool changed = false;
        for (auto entry = map.begin(); entry != map.end(); ++entry) {
            // ASCII is left alone even when it was not drawn, and text that was drawn is already
            // right.
            if (entry.value() < 0x80 || drawn.contains(entry.value()))
                continue;
            // Only the value changes, not the key, so the iterator stays valid: a code with text
            // 2F00 gets 4E00 if that was drawn.
            if (const std::optional<uint> twin = twins.of(entry.value())) {
                entry.value() = *twin;
                changed = true;
            }
        }
        if (!changed)
            continue;
        const QByteArray cmap = writeCMap(map);
        // Replaces everything from the dictionary up to the first content byte, so the new /Length
        // matches the new content. The edit below starts exactly where this one ends, so the two
        // touch without overlapping.
        edits.push_back({dictionary, content - dictionary,
                         "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n"});
        edits.push_back({content, length, cmap});
    }
    if (edits.empty())
        return true;
    const std::optional<QByteArray> mended = applyEdits(pdf, std::move(edits));
    if (!mended)
        return false;
    pdf = *mended;
    return true;
}

} // namespace vantrel

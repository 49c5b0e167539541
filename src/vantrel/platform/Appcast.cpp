/*
 * Reads an RSS update feed and picks the item with the highest version. readAppcast walks the XML
 * once; readItem collects an item's raw text, usable checks it and turns it into an AppcastItem or
 * drops it, and compareVersions decides whether it replaces the best one so far. Versions are
 * compared as tokens of digits and other text, not as plain strings. The outcome is either an item
 * or an error text.
 */
#include "Appcast.h"

#include <QStringView>
#include <QXmlStreamReader>

#include <variant>
#include <vector>

namespace vantrel {
namespace {

// Compared with the resolved namespace, so the prefix a feed chooses does not matter.
const QString sparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");
constexpr qsizetype maximumVersionLength = 64;
constexpr qsizetype maximumTitleLength = 200;

// A version as runs of digits (kept as text without leading zeros, so any length compares
// exactly) and runs of other characters; separators split runs and are dropped.
struct Number {
    QString digits;
};
using Token = std::variant<Number, QString>;

bool isSeparator(QChar c)
{
    return c == '.' || c == '-' || c == '_' || c == '+' || c.isSpace();
}

// "1.02b3" becomes 1, 2, "b", 3: a run ends at a separator or where digits meet other characters.
// A text of separators alone gives no tokens, which usable relies on to refuse it.
std::vector<Token> tokenize(const QString& version)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (i < version.size()) {
        const QChar c = version.at(i);
        if (isSeparator(c)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        const bool digits = c.isDigit();
        while (end < version.size() && !isSeparator(version.at(end)) && version.at(end).isDigit() == digits)
            ++end;
        QString run = version.mid(i, end - i);
        if (digits) {
            // Leaves the last digit, so "000" becomes "0" and not an empty run.
            while (run.size() > 1 && run.front() == '0')
                run.remove(0, 1);
            tokens.emplace_back(Number{run});
        } else {
            tokens.emplace_back(run);
        }
        i = end;
    }
    return tokens;
}

// Without leading zeros, the longer run is the larger number (10 over 9), and runs of equal length
// sort as text just as they do by value. Only the sign of the result counts.
int compareNumbers(const Number& a, const Number& b)
{
    if (a.digits.size() != b.digits.size())
        return a.digits.size() < b.digits.size() ? -1 : 1;
    return a.digits.compare(b.digits);
}

bool isZero(const Token& token)
{
    const auto* number = std::get_if<Number>(&token);
    return number && number->digits == QLatin1String("0");
}

// Gives an empty URL for whatever is not an https address with a host, so callers need only test
// isEmpty().
QUrl httpsLink(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return url;
    return {};
}

// Collapses white space before cutting, so padding and line breaks do not use up the limit.
QString bounded(QString text, qsizetype limit)
{
    text = text.simplified();
    if (text.size() > limit)
        text.truncate(limit);
    return text;
}

// An item's text as the feed gives it, unchecked; usable decides what becomes of it.
struct RawItem {
    QString title;
    QString link;
    QString version;
    QString shortVersion;
    QString releaseNotesLink;
};

// Fills only what is still empty, whereas readItem's child elements overwrite. A non-empty version
// element therefore wins over the attribute whichever comes first, and among several enclosures
// the first to give a value wins.
void readEnclosure(const QXmlStreamAttributes& attributes, RawItem& item)
{
    if (item.version.isEmpty())
        item.version = attributes.value(sparkleNamespace, QStringLiteral("version")).toString();
    if (item.shortVersion.isEmpty())
        item.shortVersion = attributes.value(sparkleNamespace, QStringLiteral("shortVersionString")).toString();
}

// Expects the reader on the item's start tag and leaves it on the end tag. Each branch must
// consume its child element completely, or the loop would descend into it and take its end for the
// item's.
RawItem readItem(QXmlStreamReader& reader)
{
    RawItem item;
    while (reader.readNextStartElement()) {
        const auto ns = reader.namespaceUri();
        const auto name = reader.name();
        if (ns.isEmpty() && name == QLatin1String("title"))
            item.title = reader.readElementText(QXmlStreamReader::SkipChildElements);
        else if (ns.isEmpty() && name == QLatin1String("link"))
            item.link = reader.readElementText(QXmlStreamReader::SkipChildElements);
        else if (ns == sparkleNamespace && name == QLatin1String("version"))
            item.version = reader.readElementText(QXmlStreamReader::SkipChildElements);
        else if (ns == sparkleNamespace && name == QLatin1String("shortVersionString"))
            item.shortVersion = reader.readElementText(QXmlStreamReader::SkipChildElements);
        else if (ns == sparkleNamespace && name == QLatin1String("releaseNotesLink"))
            item.releaseNotesLink = reader.readElementText(QXmlStreamReader::SkipChildElements);
        else if (ns.isEmpty() && name == QLatin1String("enclosure")) {
            // The attributes belong to the current start tag, so they are read before the reader
            // moves on.
            readEnclosure(reader.attributes(), item);
            reader.skipCurrentElement();
        } else
            reader.skipCurrentElement();
    }
    return item;
}

// Falls back to the short version when the version is blank. An overlong version makes the item
// unusable, because a shortened one would compare as a different version; titles and display
// versions are merely cut.
std::optional<AppcastItem> usable(const RawItem& raw)
{
    const QString version = raw.version.trimmed().isEmpty() ? raw.shortVersion.trimmed() : raw.version.trimmed();
    if (version.isEmpty() || version.size() > maximumVersionLength || tokenize(version).empty())
        return std::nullopt;
    AppcastItem item;
    item.version = version;
    item.displayVersion = bounded(raw.shortVersion, maximumVersionLength);
    if (item.displayVersion.isEmpty())
        item.displayVersion = version;
    item.title = bounded(raw.title, maximumTitleLength);
    item.releaseNotesLink = httpsLink(raw.releaseNotesLink);
    // The item's general link serves when the release notes link is missing or was refused.
    if (item.releaseNotesLink.isEmpty())
        item.releaseNotesLink = httpsLink(raw.link);
    return item;
}

} // namespace

// Returns -1, 0 or 1. The shared positions are compared first, and a number there ranks above
// text.
int compareVersions(const QString& a, const QString& b)
{
    const auto left = tokenize(a);
    const auto right = tokenize(b);
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto* leftNumber = std::get_if<Number>(&left[i]);
        const auto* rightNumber = std::get_if<Number>(&right[i]);
        int order = 0;
        if (leftNumber && rightNumber)
            order = compareNumbers(*leftNumber, *rightNumber);
        else if (leftNumber || rightNumber)
            order = leftNumber ? 1 : -1; // "1.0.1" is newer than "1.0b1"
        else
            order = std::get<QString>(left[i]).compare(std::get<QString>(right[i]));
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    // The longer version decides by its first extra part that is not a zero.
    const auto& longer = left.size() > right.size() ? left : right;
    // Turns a verdict on the longer version into one on `a`. "1.0" equals "1" because the extra
    // zero is skipped, "1.0.1" is newer than "1", and "1.0b1" is older than "1.0" because its
    // first extra part is text.
    const int sign = left.size() > right.size() ? 1 : -1;
    for (std::size_t i = common; i < longer.size(); ++i) {
        if (isZero(longer[i]))
            continue;
        return std::holds_alternative<QString>(longer[i]) ? -sign : sign;
    }
    return 0;
}

AppcastReading readAppcast(const QByteArray& feed)
{
    QXmlStreamReader reader(feed);
    // A reader error here means malformed XML; without one, the document simply has another root
    // element.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("rss") ||
        !reader.namespaceUri().isEmpty())
        return {std::nullopt, reader.hasError() ? reader.errorString() : QStringLiteral("not an RSS feed")};

    std::optional<AppcastItem> newest;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("channel") || !reader.namespaceUri().isEmpty()) {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("item") || !reader.namespaceUri().isEmpty()) {
                reader.skipCurrentElement();
                continue;
            }
            // An unusable item is passed over without failing the feed. Only a strictly higher
            // version replaces the current one, so the feed's order matters only between equal
            // versions, where the first stays.
            const auto item = usable(readItem(reader));
            if (item && (!newest || compareVersions(item->version, newest->version) > 0))
                newest = item;
        }
    }
    // Reading on to the end also catches faults after the last item.
    while (!reader.atEnd())
        reader.readNext();
    // A fault anywhere discards even an item already found, so a truncated feed does not yield a
    // version.
    if (reader.hasError())
        return {std::nullopt, reader.errorString()};
    if (!newest)
        return {std::nullopt, QStringLiteral("the feed lists no version")};
    return {newest, {}};
}

} // namespace vantrel

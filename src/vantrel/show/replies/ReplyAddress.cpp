/*
 * Reads facts out of reply addresses by plain text search: which cue slot and properties an
 * address names, the cue number or id inside it, and how it ends. It also judges whether a text
 * may be written into a request address as one part. Nothing is kept between calls, and an address
 * that does not fit is answered with false, an empty optional or an empty string. classify fills a
 * ReplyAddress once; the queries on it then work from the stored slot, flags and text.
 */
#include "show/replies/ReplyAddress.h"

#include <QStringList>

namespace vantrel {
namespace {

bool has(const QString& text, QLatin1String part)
{
    return text.contains(part); // case-sensitive
}

} // namespace

ReplyAddress ReplyAddress::classify(const QString& address)
{
    ReplyAddress a;
    a.text = address;
    // The active test comes first and wins: "/cue/active/playhead/name" is about the active cue,
    // though it also holds "/playhead/".
    if (has(address, QLatin1String("/cue/active")) || has(address, QLatin1String("/active/")))
        a.slot = CueSlot::active;
    else if (has(address, QLatin1String("/cue/playhead")) ||
             has(address, QLatin1String("/playhead/")))
        a.slot = CueSlot::playhead;
    a.fileTarget = has(address, QLatin1String("/fileTarget"));
    a.actionElapsed = has(address, QLatin1String("/actionElapsed"));
    a.duration = has(address, QLatin1String("/duration"));
    a.isRunning = has(address, QLatin1String("/isRunning"));
    a.isPaused = has(address, QLatin1String("/isPaused"));
    a.isPanicking = has(address, QLatin1String("/isPanicking"));
    a.continueMode = has(address, QLatin1String("/continueMode"));
    a.infiniteLoop = has(address, QLatin1String("/infiniteLoop"));
    a.percentActionElapsed = has(address, QLatin1String("/percentActionElapsed"));
    a.armed = has(address, QLatin1String("/armed"));
    a.cueTargetNumber = has(address, QLatin1String("/cueTargetNumber"));
    a.startTime = has(address, QLatin1String("/startTime"));
    a.endTime = has(address, QLatin1String("/endTime"));
    a.type = has(address, QLatin1String("/type"));
    return a;
}

// True for "/cue/12/actionElapsed". An address by id, "/cue_id/A1/actionElapsed", fails because it
// does not contain "/cue/".
bool ReplyAddress::isNumberedCueElapsed() const
{
    return !isActive() && actionElapsed && has(text, QLatin1String("/cue/")) &&
           !has(text, QLatin1String("/active")) && !has(text, QLatin1String("/playhead"));
}

std::optional<QString> cueNumberFromAddress(const QString& address)
{
    const QLatin1String cue("/cue/");
    const qsizetype start = address.indexOf(cue);
    if (start < 0 || !has(address, QLatin1String("/cueTargetNumber")))
        return std::nullopt;
    const QStringView rest = QStringView(address).sliced(start + cue.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    // For "/cue/12.5/cueTargetNumber" the rest is "12.5/cueTargetNumber", the slash is at 4 and
    // the token is "12.5". The lower-case copy serves the comparisons only.
    const QString token = rest.first(slash).toString();
    const QString lower = token.toLower();
    if (token.isEmpty() || lower == QLatin1String("playhead") || lower == QLatin1String("active") ||
        lower == QLatin1String("selected"))
        return std::nullopt;
    return token;
}

std::optional<QString> cueIDFromAddress(const QString& address)
{
    const QLatin1String marker("/cue_id/");
    const qsizetype start = address.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    const QStringView rest = QStringView(address).sliced(start + marker.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // Without a further slash the id runs to the end: "/cue_id/A1" and "/cue_id/A1/name" both give
    // "A1".
    const QStringView id = slash < 0 ? rest : rest.first(slash);
    if (id.isEmpty())
        return std::nullopt;
    return id.toString();
}

bool isPlayheadIDAddress(const QString& address)
{
    return address.endsWith(QLatin1String("/playheadID")) ||
           address.endsWith(QLatin1String("/playheadId")) ||
           address.endsWith(QLatin1String("/playbackPositionID")) ||
           address.endsWith(QLatin1String("/playbackPositionId"));
}

QString lastAddressComponent(const QString& address)
{
    // Empty parts are skipped, so a trailing slash does not matter: "/cue/7/name/" gives "name".
    const QStringList parts = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

namespace {

bool isSafeAddressText(const QString& text, QStringView reserved)
{
    constexpr qsizetype maxLength = 256;
    // The empty test must stay first, since front and back need at least one character. The length
    // counts UTF-16 units, so a character outside the basic plane counts as two.
    if (text.isEmpty() || text.size() > maxLength || text.front().isSpace() ||
        text.back().isSpace())
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || reserved.contains(c))
            return false;
    }
    return true;
}

} // namespace

bool isSafeAddressPart(const QString& text)
{
    return isSafeAddressText(text, u"/#*?[]{}");
}

bool isSafeCueNumber(const QString& text)
{
    return isSafeAddressText(text, addressPatternCharacters);
}

} // namespace vantrel

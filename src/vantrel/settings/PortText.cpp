/*
 * Reads a port by skipping one optional sign and adding up ASCII digits by hand, giving nullopt at
 * the first character or value that does not fit.
 */
#include "PortText.h"

namespace vantrel {

std::optional<quint16> parsePortText(const QString& text)
{
    qsizetype start = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        start = 1;
    }
    // Empty text and a lone sign both end here.
    if (start == text.size())
        return std::nullopt;
    quint32 value = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + quint32(c.unicode() - u'0');
        if (value > 65535)
            return std::nullopt; // also stops a long run of digits from overflowing
    }
    if (negative && value != 0)
        return std::nullopt;
    return quint16(value);
}

} // namespace vantrel

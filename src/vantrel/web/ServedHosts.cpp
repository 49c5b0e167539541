#include "ServedHosts.h"

#include "web/BonjourAdvertiser.h"

#include <QHostAddress>

#include <algorithm>
#include <array>

namespace vantrel {
namespace {

bool isPort(QStringView text)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

// The host part of a Host value: "name", "name:port", "[v6]" or "[v6]:port". None when the
// value is not of that form.
std::optional<QStringView> hostPart(QStringView value)
{
    if (value.startsWith(u'[')) {
        const qsizetype close = value.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        const QStringView rest = value.mid(close + 1);
        if (!rest.isEmpty() && !(rest.startsWith(u':') && isPort(rest.mid(1))))
            return std::nullopt;
        return value.mid(1, close - 1);
    }
    const qsizetype colon = value.lastIndexOf(u':');
    if (colon < 0)
        return value;
    if (!isPort(value.mid(colon + 1)))
        return std::nullopt;
    return value.first(colon);
}

bool isAddressLiteral(QStringView host)
{
    const qsizetype scope = host.indexOf(u'%'); // an IPv6 zone
    return !QHostAddress(host.first(scope < 0 ? host.size() : scope).toString()).isNull();
}

// Suffixes under which no name is published in public DNS: mDNS, names set aside for private
// networks, and those LAN routers use by custom.
constexpr std::array<QStringView, 6> lanSuffixes{u"local",     u"lan",      u"home",
                                                 u"home.arpa", u"internal", u"localdomain"};

bool isLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63)
        return false;
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
              u == u'-' || u == u'_'))
            return false;
    }
    return true;
}

// A name of one label, or one under a LAN suffix with at least one label before it.
bool isLanName(QStringView name)
{
    const auto labels = name.split(u'.');
    if (!std::all_of(labels.begin(), labels.end(), isLabel))
        return false;
    if (labels.size() == 1)
        return true;
    for (const QStringView suffix : lanSuffixes)
        if (name.size() > suffix.size() + 1 && name.endsWith(suffix, Qt::CaseInsensitive) &&
            name[name.size() - suffix.size() - 1] == u'.')
            return true;
    return false;
}

} // namespace

ServedHosts::ServedHosts(const QString& machineHostName)
{
    m_names << QStringLiteral("localhost");
    QString name = machineHostName.toLower();
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty())
        return;
    m_names << name << name + QStringLiteral(".local");
    if (const qsizetype dot = name.indexOf(u'.'); dot > 0)
        m_names << name.first(dot) + QStringLiteral(".local");
}

ServedHosts ServedHosts::thisMachine()
{
    return ServedHosts(BonjourAdvertiser::hostName());
}

bool ServedHosts::serves(const std::optional<QString>& host) const
{
    if (!host)
        return true;
    const auto part = hostPart(*host);
    if (!part || part->isEmpty())
        return false;
    if (isAddressLiteral(*part))
        return true;
    QStringView name = *part;
    if (name.endsWith(u'.'))
        name.chop(1);
    for (const QString& served : m_names)
        if (name.compare(served, Qt::CaseInsensitive) == 0)
            return true;
    return isLanName(name);
}

} // namespace vantrel

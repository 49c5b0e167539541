/*
 * Sums the last column of the kernel's UDP socket tables over the rows a caller's predicate
 * accepts, and builds a predicate that picks rows by local port.
 */
#include "UdpReceiveDrops.h"

#include <QFile>

namespace vantrel::qlabsim {

std::optional<std::uint64_t>
udpReceiveDrops(const std::function<bool(const UdpSocketRow&)>& matches)
{
    std::optional<std::uint64_t> drops;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const UdpSocketRow fields = line.simplified().split(' ');
            // The table's header has no colon in its second word, so `matches` sees socket rows
            // only.
            if (fields.size() < 13 || !fields[1].contains(':') || !matches(fields))
                continue;
            drops = drops.value_or(0) + fields.last().toULongLong();
        }
    }
    return drops;
}

std::function<bool(const UdpSocketRow&)> udpSocketsOnPort(quint16 port)
{
    return [port](const UdpSocketRow& fields) {
        bool ok = false;
        // The port is written in hexadecimal: 53000 stands there as CF08.
        return fields[1].split(':').last().toUInt(&ok, 16) == port && ok;
    };
}

} // namespace vantrel::qlabsim

#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <optional>

namespace vantrel::qlabsim {

// One row of /proc/net/udp or /proc/net/udp6, split at its blanks: "sl local_address
// rem_address st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops".
using UdpSocketRow = QList<QByteArray>;

// The datagrams the kernel dropped on their way into the UDP sockets whose rows `matches`
// accepts, because a receive buffer was full (Linux); nothing when no row matches.
std::optional<std::uint64_t>
udpReceiveDrops(const std::function<bool(const UdpSocketRow&)>& matches);

// The rows of the sockets bound to a port, IPv4 and IPv6.
std::function<bool(const UdpSocketRow&)> udpSocketsOnPort(quint16 port);

} // namespace vantrel::qlabsim

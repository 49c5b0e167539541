#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

namespace vantrel::test {

// A UDP port that nothing uses at the moment.
inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

// A TCP port that nothing listens on right now.
inline quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace vantrel::test

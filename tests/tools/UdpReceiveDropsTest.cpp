#include "qlab-sim/UdpReceiveDrops.h"

#include <QUdpSocket>
#include <QVariant>

#include <gtest/gtest.h>

using namespace vantrel::qlabsim;

// A socket with the smallest receive buffer that is never read overflows: the count the kernel
// keeps for it grows, and only that socket's row counts it.
TEST(UdpReceiveDrops, CountsWhatAFullReceiveBufferDropped)
{
    QUdpSocket full;
    ASSERT_TRUE(full.bind(QHostAddress::LocalHost, 0));
    full.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1);
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress::LocalHost, 0));

    const auto before = udpReceiveDrops(udpSocketsOnPort(full.localPort()));
    ASSERT_EQ(before, std::uint64_t(0)) << "no row for the bound socket";
    QUdpSocket sender;
    const QByteArray datagram(1000, 'x');
    for (int i = 0; i < 200; ++i)
        sender.writeDatagram(datagram, QHostAddress::LocalHost, full.localPort());

    EXPECT_GT(udpReceiveDrops(udpSocketsOnPort(full.localPort())).value_or(0), 100u);
    EXPECT_EQ(udpReceiveDrops(udpSocketsOnPort(other.localPort())), std::uint64_t(0));
    // A port no socket is bound to any more has no row.
    const quint16 closedPort = other.localPort();
    other.close();
    EXPECT_EQ(udpReceiveDrops(udpSocketsOnPort(closedPort)), std::nullopt);
}

#pragma once

#include "show/link/OscSender.h"

#include "support/FreePorts.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vantrel::test {

// Runs the work posted to this thread, also work that the posted work posts in turn.
inline void runPostedWork()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// An IPv4 address of this machine that is not a loopback address, if there is one.
inline std::optional<QHostAddress> nonLoopbackIPv4()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return std::nullopt;
}

// One sender the link made, as the test sees it: the test decides when it becomes ready or
// fails, and reads what it sent. Thread-safe where the link may use it from the receive queue.
struct SenderProbe {
    QString host;
    quint16 port = 0;
    QHostAddress peer{QHostAddress::LocalHost};

    mutable std::mutex mutex;
    OscSender::State state = OscSender::State::preparing;
    std::vector<QByteArray> sent;
    OscSender::StateHandler handler;
    bool cancelled = false;

    // Reports a state to the link, as the real sender does on the main thread.
    void report(OscSender::State newState)
    {
        OscSender::StateHandler current;
        {
            std::lock_guard lock(mutex);
            if (cancelled)
                return;
            state = newState;
            current = handler;
        }
        if (current)
            current(newState);
    }
    std::vector<QByteArray> sentMessages() const
    {
        std::lock_guard lock(mutex);
        return sent;
    }
};

class FakeOscSender final : public OscSender {
public:
    explicit FakeOscSender(std::shared_ptr<SenderProbe> probe)
        : m_probe(std::move(probe))
    {
    }
    void start(StateHandler handler) override
    {
        std::lock_guard lock(m_probe->mutex);
        m_probe->handler = std::move(handler);
    }
    void cancel() override
    {
        std::lock_guard lock(m_probe->mutex);
        m_probe->cancelled = true;
        m_probe->state = State::cancelled;
        m_probe->handler = nullptr;
    }
    State state() const override
    {
        std::lock_guard lock(m_probe->mutex);
        return m_probe->state;
    }
    std::optional<QHostAddress> peerAddress() const override
    {
        std::lock_guard lock(m_probe->mutex);
        if (m_probe->state != State::ready)
            return std::nullopt;
        return m_probe->peer;
    }
    void send(const QByteArray& datagram) override
    {
        std::lock_guard lock(m_probe->mutex);
        if (m_probe->state == State::ready)
            m_probe->sent.push_back(datagram);
    }

private:
    std::shared_ptr<SenderProbe> m_probe;
};

// Makes FakeOscSenders and keeps a probe of each, newest last.
struct FakeSenders {
    std::vector<std::shared_ptr<SenderProbe>> probes;

    OscSenderFactory factory()
    {
        return [this](const QString& host, quint16 port) {
            auto probe = std::make_shared<SenderProbe>();
            probe->host = host;
            probe->port = port;
            probes.push_back(probe);
            return std::make_unique<FakeOscSender>(probe);
        };
    }
    SenderProbe& last() { return *probes.back(); }
};

} // namespace vantrel::test

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// The sending side of the link to QLab: one UDP flow to QLab's host and port. Each message is
// one datagram, sent at once or dropped; nothing is queued or retried.
//
//   preparing --(host resolved, socket connected)--> ready
//   preparing --(cannot resolve or connect)--------> failed
//   any --cancel()--> cancelled
//
// start() and cancel() are called on the main thread, and the state handler runs there, never
// from inside start(). send(), state() and peerAddress() may be called from any thread.
// cancel() must run on the main thread before the last reference goes; that last reference may
// then be released on any thread.
class OscSender {
public:
    enum class State { preparing, ready, failed, cancelled };
    using StateHandler = std::function<void(State)>;

    virtual ~OscSender() = default;

    virtual void start(StateHandler handler) = 0;
    // No state is reported afterwards; sends are dropped.
    virtual void cancel() = 0;
    virtual State state() const = 0;
    // The address the flow is connected to; present once ready.
    virtual std::optional<QHostAddress> peerAddress() const = 0;
    // Sends the datagram while ready; otherwise drops it. Errors are ignored.
    virtual void send(const QByteArray& datagram) = 0;
};

// Makes the sender for a host (a name or an address, as the operator entered it) and port.
using OscSenderFactory =
    std::function<std::unique_ptr<OscSender>(const QString& host, quint16 port)>;

} // namespace vantrel

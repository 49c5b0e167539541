#include "show/link/QLabLink.h"

#include "show/link/ReplyListener.h"
#include "show/link/UdpOscSender.h"

#include "shared/ThreadCheck.h"

namespace vantrel {

bool acceptsReplyFrom(const QHostAddress& peer, const QHostAddress& source)
{
    if (peer.isLoopback() && source.isLoopback())
        return true;
    // The listener is dual-stack: an IPv4 source may arrive as an IPv4-mapped IPv6 address.
    return peer.isEqual(source, QHostAddress::TolerantConversion);
}

QLabLink::QLabLink(Scheduler& scheduler, Published<bool>& isConnected, Options options, Hooks hooks)
    : m_isConnected(isConnected)
    , m_options(std::move(options))
    , m_hooks(std::move(hooks))
    , m_clock(scheduler.clock())
    , m_pollingTimer(scheduler)
    , m_handshake(scheduler)
    , m_silenceWatch(scheduler)
    , m_receiveQueue(QStringLiteral("com.tessary.receive"))
    , m_stream(m_receiveQueue, m_clock, QLabStream::Options(), [this](const QByteArray& packet) {
        if (m_hooks.streamPacketReceived)
            m_hooks.streamPacketReceived(packet);
    })
{
}

QLabLink::~QLabLink()
{
    m_pollingTimer.stop();
    m_handshake.cancel();
    m_silenceWatch.cancel();
    stopListener();
    dropSender();
    m_receiveQueue.sync([this] { m_stream.shutDown(); });
}

void QLabLink::reconnect(const QString& host, quint16 port)
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_pollingTimer.stop();
    dropSender();
    stopListener();
    ++m_generation; // no datagram of the old link is being handled any more
    m_live = false;
    m_isConnected = false;
    m_handshake.cancel();
    ++m_handshakeGeneration;
    m_silenceWatch.cancel();
    m_silent = false;
    startListener();
    m_port = port;
    openSender(host, port);
}

void QLabLink::disconnect()
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_handshake.cancel();
    ++m_handshakeGeneration;
    m_silenceWatch.cancel();
    m_silent = false;
    m_pollingTimer.stop();
    dropSender();
    stopListener();
    ++m_generation; // no datagram of the old link is being handled any more
    m_live = false;
    m_isConnected = false;
}

void QLabLink::send(const QByteArray& message)
{
    if (const auto sender = currentSender()) {
        if (sender->state() == OscSender::State::ready)
            ++m_sent; // what a sender not ready drops is owed nothing
        sender->send(message);
    }
}

void QLabLink::markReplyReceived()
{
    ++m_answered;
    m_lastReplyAt.store(m_clock.now().time_since_epoch().count());
    if (!m_live.load())
        post([this] { replyArrived(); });
}

void QLabLink::replyArrived()
{
    m_handshake.cancel();
    const auto sender = currentSender();
    if (!sender || sender->state() == OscSender::State::failed)
        return;
    m_silent = false;
    if (!m_isConnected) {
        m_isConnected = true;
        roadOpened();
    }
    if (!m_silenceWatch.isPending())
        watchForSilence(m_options.handshakeTimeout);
    m_live = true;
}

// One pending check at a time, however many replies come: when it wakes early it sleeps
// again until the wait would have passed since the last reply.
void QLabLink::watchForSilence(Scheduler::Duration delay)
{
    m_silenceWatch.schedule(delay, [this] { checkSilence(); });
}

void QLabLink::checkSilence()
{
    // Cleared before the time is read: a reply from now on reports itself to the main thread,
    // one before shows in the time.
    m_live = false;
    if (!m_isConnected || !m_pollingTimer.isRunning())
        return; // nothing is shown as live, or nothing is asked that could be answered
    const Clock::TimePoint lastReplyAt{Clock::TimePoint::duration(m_lastReplyAt.load())};
    const Scheduler::Duration quiet = m_clock.now() - lastReplyAt;
    if (quiet < m_options.handshakeTimeout) {
        watchForSilence(m_options.handshakeTimeout - quiet);
        m_live = true;
        return;
    }
    m_silent = true;
    m_isConnected = false;
    ++m_datagramRoadLosses;
    m_hooks.showStatus(noReplyText);
    if (m_hooks.fellSilent)
        m_hooks.fellSilent();
}

std::uint64_t QLabLink::sendOverStream(const QByteArray& message)
{
    return isSenderReady() ? m_stream.send(message) : 0;
}

std::uint64_t QLabLink::roadLosses() const
{
    return m_datagramRoadLosses.load() + std::uint64_t(m_stream.counts().losses);
}

void QLabLink::roadOpened()
{
    if (m_hooks.roadOpened)
        m_hooks.roadOpened();
}

bool QLabLink::isSenderReady() const
{
    const auto sender = currentSender();
    return sender && sender->state() == OscSender::State::ready;
}

bool QLabLink::hasSender() const
{
    return currentSender() != nullptr;
}

bool QLabLink::isHandshakePending() const
{
    return m_handshake.isPending();
}

std::shared_ptr<OscSender> QLabLink::currentSender() const
{
    std::lock_guard lock(m_senderMutex);
    return m_sender;
}

void QLabLink::startListener()
{
    const quint16 port = m_options.replyPort;
    m_receiveQueue.sync([this, port] {
        m_listener = ReplyListener::open(
            port, [this](const QByteArray& datagram, const QHostAddress& source) {
                acceptDatagram(datagram, source);
            });
    });
    m_listening = m_listener != nullptr; // written on the queue, which sync() has waited for
    if (!m_listening) {
        m_live = false;
        m_isConnected = false;
        m_hooks.showStatus(listenerFailedText);
    }
}

void QLabLink::stopListener()
{
    if (!m_listening)
        return;
    m_receiveQueue.sync([this] { m_listener.reset(); });
    m_listening = false;
}

void QLabLink::openSender(const QString& host, quint16 port)
{
    const OscSenderFactory& factory =
        m_options.senderFactory ? m_options.senderFactory : UdpOscSender::factory();
    std::shared_ptr<OscSender> sender = factory(host, port);
    {
        std::lock_guard lock(m_senderMutex);
        m_sender = sender;
    }
    const OscSender* reporter = sender.get();
    sender->start(
        [this, reporter](OscSender::State state) { senderStateChanged(reporter, state); });
}

void QLabLink::dropSender()
{
    std::shared_ptr<OscSender> sender;
    {
        std::lock_guard lock(m_senderMutex);
        sender = std::move(m_sender);
    }
    if (sender)
        sender->cancel();
    m_stream.close();
}

void QLabLink::senderStateChanged(const OscSender* reporter, OscSender::State state)
{
    if (reporter != currentSender().get())
        return; // a sender that has been replaced
    switch (state) {
    case OscSender::State::failed:
        // The failed sender stays until the next reconnect; polling keeps ticking, its sends
        // dropped.
        m_handshake.cancel();
        m_silenceWatch.cancel();
        m_silent = false;
        m_live = false;
        if (m_isConnected)
            ++m_datagramRoadLosses;
        m_isConnected = false;
        m_hooks.showStatus(connectFailedText);
        break;
    case OscSender::State::ready:
        // The crawls' road: the same QLab, reached at the address the sender resolved.
        if (const auto peer = currentSender()->peerAddress())
            m_stream.open(*peer, m_port);
        m_hooks.connectionReady();
        startPollingTimer(); // the first queries leave at once
        armHandshake();
        break;
    case OscSender::State::preparing:
    case OscSender::State::cancelled:
        break;
    }
}

void QLabLink::startPollingTimer()
{
    // Replaces any earlier poll timer and runs the first tick before returning. The ticks come
    // a third of an interval after the UI tick's, so that QLab's burst of answers does not meet
    // the display's repaint on a busy machine; a third is one frame, so they wake nothing extra.
    m_pollingTimer.startWithPhase(
        pollingInterval, toDuration(pollingInterval) / 3, [this] { pollTick(); },
        RepeatingTimer::FirstRun::Immediately);
}

void QLabLink::pollTick()
{
    m_stream.tick();
    const std::uint64_t connection = m_stream.liveConnection();
    if (connection != 0 && connection != m_shownStreamConnection) {
        m_shownStreamConnection = connection;
        roadOpened();
    }
    m_hooks.pollTick();
}

void QLabLink::armHandshake()
{
    m_handshake.cancel();
    const std::uint64_t generation = ++m_handshakeGeneration;
    m_handshake.schedule(m_options.handshakeTimeout, [this, generation] {
        post([this, generation] { handshakeExpired(generation); });
    });
}

void QLabLink::handshakeExpired(std::uint64_t generation)
{
    // A check that was already on its way when the link was reopened belongs to the old link.
    if (generation != m_handshakeGeneration || m_isConnected)
        return;
    m_pollingTimer.stop();
    dropSender();
    m_live = false;
    m_isConnected = false;
    m_hooks.showStatus(noReplyText);
}

void QLabLink::acceptDatagram(const QByteArray& datagram, const QHostAddress& source)
{
    const auto sender = currentSender();
    const auto peer = sender ? sender->peerAddress() : std::nullopt;
    if (!peer || !acceptsReplyFrom(*peer, source))
        return; // not from the QLab machine
    m_hooks.datagramReceived(datagram);
}

} // namespace vantrel

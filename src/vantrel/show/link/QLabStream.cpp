#include "show/link/QLabStream.h"

#include "shared/OSCMessage.h"
#include "shared/SerialQueue.h"

#include <algorithm>
#include <utility>

namespace vantrel {
namespace {

// The address of an OSC message; empty when it has none.
QString addressOf(const QByteArray& message)
{
    qsizetype position = 0;
    return readOSCString(message, position).value_or(QString());
}

Scheduler::Duration backoff(const QLabStream::Backoff& rule, int failuresInARow)
{
    Scheduler::Duration wait = rule.first;
    for (int i = 1; i < failuresInARow && wait < rule.longest; ++i)
        wait *= 2;
    return std::min(wait, rule.longest);
}

} // namespace

QLabStream::QLabStream(SerialQueue& queue, const Clock& clock, Options options,
                       PacketHandler handler)
    : m_queue(queue)
    , m_clock(clock)
    , m_options(std::move(options))
    , m_handler(std::move(handler))
{
}

QLabStream::~QLabStream() = default;

void QLabStream::open(const QHostAddress& host, quint16 port)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        m_endpoint = Endpoint{host, port};
        generation = ++m_generation;
        m_up = false;
        m_opening = true;
        m_openingSince = m_clock.now();
        m_asked.clear();
        m_wanted = false;
        m_refusalsInARow = 0;
        m_silencesInARow = 0;
        ++m_counts.connects;
    }
    m_queue.async(
        [this, generation, endpoint = Endpoint{host, port}] { connect(generation, endpoint); });
}

void QLabStream::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_endpoint)
            return;
        m_endpoint.reset();
        ++m_generation;
        m_up = false;
        m_opening = false;
        m_asked.clear();
        m_wanted = false;
    }
    m_queue.async([this] { dropStaleConnection(); });
}

void QLabStream::tick()
{
    bool dropped = false;
    std::uint64_t generation = 0;
    std::optional<Endpoint> reconnect;
    {
        std::lock_guard lock(m_mutex);
        if (!m_endpoint)
            return;
        const Clock::TimePoint now = m_clock.now();
        if (m_opening && now - m_openingSince >= m_options.probeWait) {
            end(Ending::silent, now, QStringLiteral("probe wait"));
            dropped = true;
        } else if (m_up && !m_asked.empty() && now - m_heardAt >= m_options.answerWait) {
            end(Ending::silent, now, QStringLiteral("answer wait"));
            dropped = true;
        }
        if (!m_opening && !m_up && m_wanted && now >= m_retryAt) {
            generation = ++m_generation;
            m_opening = true;
            m_openingSince = now;
            m_wanted = false;
            ++m_counts.connects;
            reconnect = m_endpoint;
        }
    }
    if (dropped)
        m_queue.async([this] { dropStaleConnection(); });
    if (reconnect)
        m_queue.async([this, generation, endpoint = *reconnect] { connect(generation, endpoint); });
}

void QLabStream::end(Ending ending, Clock::TimePoint now, QString why)
{
    m_lastEnding = std::move(why);
    if (m_up) {
        ++m_counts.losses;
        // Its questions are asked again, and want a road.
        m_wanted = m_wanted || !m_asked.empty();
    }
    ++m_generation; // whatever the connection still reports is stale
    m_up = false;
    m_opening = false;
    m_asked.clear();
    const int failures = ending == Ending::refused ? ++m_refusalsInARow : ++m_silencesInARow;
    m_retryAt =
        now + backoff(ending == Ending::refused ? m_options.afterRefusal : m_options.afterSilence,
                      failures);
}

std::uint64_t QLabStream::send(const QByteArray& message)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_endpoint)
            return 0;
        if (!m_up) {
            if (!m_opening)
                m_wanted = true;
            return 0;
        }
        generation = m_generation;
        ++m_counts.queued;
    }
    m_queue.async([this, generation, message] { write(generation, message); });
    return generation;
}

std::uint64_t QLabStream::liveConnection() const
{
    return live().connection;
}

QLabStream::Live QLabStream::live() const
{
    std::lock_guard lock(m_mutex);
    return m_up ? Live{m_generation, m_heardAt} : Live();
}

QLabStream::State QLabStream::state() const
{
    std::lock_guard lock(m_mutex);
    return stateLocked();
}

QLabStream::State QLabStream::stateLocked() const
{
    if (!m_endpoint)
        return State::closed;
    return m_up ? State::up : m_opening ? State::opening : State::down;
}

QLabStream::Counts QLabStream::counts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

QString QLabStream::lastEnding() const
{
    std::lock_guard lock(m_mutex);
    return m_lastEnding;
}

void QLabStream::shutDown()
{
    {
        std::lock_guard lock(m_mutex);
        m_endpoint.reset();
        ++m_generation;
        m_up = false;
        m_opening = false;
        m_asked.clear();
    }
    m_connection.reset();
}

void QLabStream::connect(std::uint64_t generation, const Endpoint& endpoint)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return; // opened again, closed or given up since
        m_underWayAnswers.reset();
        m_underWayHeard = 0;
        m_underWaySeen = 0;
    }
    m_connection.reset(); // never called from inside it
    m_connectionGeneration = generation;
    m_connection = std::make_unique<OscStreamConnection>(
        Scheduler::system(), m_options.limits,
        OscStreamConnection::Handlers{
            [this, generation] {
                // The probe: the first question of every connection.
                {
                    std::lock_guard lock(m_mutex);
                    if (generation != m_generation)
                        return;
                    m_asked.push_back(probeAddress);
                    ++m_counts.written;
                }
                m_connection->send(encodeOSCMessage(probeAddress));
            },
            [this, generation](const QByteArray& packet) { received(generation, packet); },
            [this, generation](OscStreamConnection::Failure failure, const QString& detail) {
                failed(generation, failure, detail);
            },
            [this, generation](const QByteArray& underWay) { arriving(generation, underWay); }});
    m_connection->open(endpoint.host.toString(), endpoint.port);
}

void QLabStream::write(std::uint64_t generation, const QByteArray& message)
{
    {
        std::lock_guard lock(m_mutex);
        --m_counts.queued;
        if (generation != m_generation || !m_up || !m_connection ||
            m_connectionGeneration != generation || m_connection->hasEnded())
            return; // lost with its connection: the crawl asks again
        // The wait for an answer runs while answers are awaited.
        if (m_asked.empty())
            m_heardAt = m_clock.now();
        m_asked.push_back(addressOf(message));
        ++m_counts.written;
    }
    m_connection->send(message);
}

void QLabStream::received(std::uint64_t generation, const QByteArray& packet)
{
    bool handOver = false;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
        // The answer to "/x" comes as "/reply/x"; it settles the questions before it too.
        const QString answered = addressOf(packet);
        const auto found = answered.startsWith(QLatin1String("/reply/"))
                               ? std::find(m_asked.begin(), m_asked.end(),
                                           answered.sliced(QStringLiteral("/reply").size()))
                               : m_asked.end();
        if (found != m_asked.end()) {
            m_asked.erase(m_asked.begin(), found + 1);
            m_heardAt = m_clock.now();
            // The next answer is a read of its own (bounded on its own).
            m_connection->restartRead();
            if (m_opening) {
                // The probe's answer: this is QLab, and the road is open. It stays here.
                m_opening = false;
                m_up = true;
                m_wanted = false;
                m_refusalsInARow = 0;
                m_silencesInARow = 0;
            } else {
                handOver = true;
            }
        }
        // Anything else (junk, an answer to nothing asked) does not reach the show.
        m_underWayAnswers.reset();
        m_underWayHeard = 0;
    }
    if (handOver)
        m_handler(packet);
    std::lock_guard lock(m_mutex);
    ++m_counts.received;
    m_counts.handedOver += handOver ? 1 : 0;
    m_counts.bytesIn += packet.size() - std::exchange(m_underWaySeen, 0);
}

void QLabStream::arriving(std::uint64_t generation, const QByteArray& underWay)
{
    // Its address, when that has come whole (OSC pads it with at least one NUL).
    constexpr qsizetype longestAddress = 4096;
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    m_counts.bytesIn += underWay.size() - std::exchange(m_underWaySeen, underWay.size());
    if (!m_up)
        return;
    if (!m_underWayAnswers) {
        const qsizetype end = underWay.left(longestAddress).indexOf('\0');
        if (end < 0) {
            if (underWay.size() >= longestAddress)
                m_underWayAnswers = false;
            return;
        }
        const QString address = QString::fromUtf8(underWay.first(end));
        const QLatin1String reply("/reply/");
        m_underWayAnswers = address.startsWith(reply) &&
                            std::find(m_asked.begin(), m_asked.end(),
                                      address.sliced(reply.size() - 1)) != m_asked.end();
    }
    if (!*m_underWayAnswers)
        return; // junk, or an answer to nothing asked: no sign of life
    // Heard, when what came since it was last heard keeps up with the least rate.
    const Clock::TimePoint now = m_clock.now();
    const double seconds = std::chrono::duration<double>(now - m_heardAt).count();
    if (double(underWay.size() - m_underWayHeard) >= double(m_options.leastAnswerRate) * seconds) {
        m_heardAt = now;
        m_underWayHeard = underWay.size();
    }
}

void QLabStream::failed(std::uint64_t generation, OscStreamConnection::Failure failure,
                        const QString& detail)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
        // Refused or closed: QLab is not listening yet, or restarting. Anything else (junk, a
        // limit broken, an unreachable host) waits longer.
        end(failure == OscStreamConnection::Failure::refused ? Ending::refused : Ending::silent,
            m_clock.now(), QStringLiteral("failure %1 %2").arg(int(failure)).arg(detail));
    }
    // Called from inside the connection: it goes once its call has returned.
    if (m_connection && m_connectionGeneration == generation)
        m_connection.release()->deleteLater();
}

void QLabStream::dropStaleConnection()
{
    bool stale = false;
    {
        std::lock_guard lock(m_mutex);
        stale = m_connectionGeneration != m_generation;
    }
    if (stale)
        m_connection.reset(); // closes it; never called from inside it
}

} // namespace vantrel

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

} // namespace

QLabStream::QLabStream(SerialQueue& queue, Options options, PacketHandler handler)
    : m_queue(queue)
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
        m_connecting = true;
        m_asked.clear();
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
        m_connecting = false;
        m_asked.clear();
    }
    m_queue.async([this] { dropConnection(); });
}

bool QLabStream::send(const QByteArray& message)
{
    std::uint64_t generation = 0;
    std::optional<Endpoint> reopen;
    bool up = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_endpoint)
            return false;
        generation = m_generation;
        up = m_up;
        if (up) {
            ++m_counts.queued;
        } else if (!m_connecting && std::chrono::steady_clock::now() >= m_retryAt) {
            m_connecting = true;
            reopen = m_endpoint;
        }
    }
    if (reopen)
        m_queue.async([this, generation, endpoint = *reopen] { connect(generation, endpoint); });
    if (!up)
        return false;
    m_queue.async([this, generation, message] { write(generation, message); });
    return true;
}

QLabStream::State QLabStream::state() const
{
    std::lock_guard lock(m_mutex);
    if (!m_endpoint)
        return State::closed;
    return m_up ? State::up : m_connecting ? State::connecting : State::down;
}

QLabStream::Counts QLabStream::counts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

void QLabStream::shutDown()
{
    {
        std::lock_guard lock(m_mutex);
        m_endpoint.reset();
        ++m_generation;
        m_up = false;
        m_connecting = false;
    }
    dropConnection();
}

void QLabStream::connect(std::uint64_t generation, const Endpoint& endpoint)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return; // opened again or closed since
    }
    dropConnection();
    m_connection = std::make_unique<OscStreamConnection>(
        Scheduler::system(), m_options.limits,
        OscStreamConnection::Handlers{
            [this, generation] {
                std::lock_guard lock(m_mutex);
                if (generation != m_generation)
                    return;
                m_connecting = false;
                m_up = true;
                if (m_asked.empty())
                    m_connection->clearDeadline();
            },
            [this, generation](const QByteArray& packet) { received(generation, packet); },
            [this, generation](OscStreamConnection::Failure, const QString&) {
                failed(generation);
            }});
    // A connection that is never made ends as one that never answers.
    m_connection->armDeadline(m_options.answerDeadline);
    m_connection->open(endpoint.host.toString(), endpoint.port);
}

void QLabStream::write(std::uint64_t generation, const QByteArray& message)
{
    {
        std::lock_guard lock(m_mutex);
        --m_counts.queued;
        if (generation != m_generation || !m_up || !m_connection || m_connection->hasEnded())
            return; // lost with its connection: the crawl asks again
        // The deadline runs while answers are awaited.
        if (m_asked.empty())
            m_connection->armDeadline(m_options.answerDeadline);
        m_asked.push_back(addressOf(message));
        ++m_counts.written;
    }
    m_connection->send(message);
}

void QLabStream::received(std::uint64_t generation, const QByteArray& packet)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
    }
    m_handler(packet);
    std::lock_guard lock(m_mutex);
    ++m_counts.handedOver;
    if (generation != m_generation || !m_connection || m_connection->hasEnded())
        return;
    // The answer to "/x" comes as "/reply/x"; it settles the questions before it too.
    const QString answered = addressOf(packet);
    if (answered.startsWith(QLatin1String("/reply/"))) {
        const QString asked = answered.sliced(QStringLiteral("/reply").size());
        const auto found = std::find(m_asked.begin(), m_asked.end(), asked);
        if (found != m_asked.end())
            m_asked.erase(m_asked.begin(), found + 1);
    }
    if (m_asked.empty())
        m_connection->clearDeadline();
    else
        m_connection->armDeadline(m_options.answerDeadline);
}

void QLabStream::failed(std::uint64_t generation)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
        m_up = false;
        m_connecting = false;
        m_asked.clear();
        m_retryAt = std::chrono::steady_clock::now() + m_options.retryAfter;
    }
    // Called from inside the connection: it goes once its call has returned.
    if (m_connection)
        m_connection.release()->deleteLater();
}

void QLabStream::dropConnection()
{
    m_connection.reset(); // closes it; never called from inside it
}

} // namespace vantrel

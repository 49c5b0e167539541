/*
 * Holds one service registration at a time and passes its replies to the caller's handler. start()
 * drops the previous registration before asking for a new one; the reply callback records a
 * refusal in the shared Impl and ends the registration before the handler hears of it. isActive()
 * and lastError() read that same state.
 */
#include "BonjourAdvertiser.h"

#include "dnssd/DnssdOperation.h"

#include <QSysInfo>
#include <QTextBoundaryFinder>

namespace vantrel {

struct BonjourAdvertiser::Impl {
    std::unique_ptr<dnssd::Operation> registration;
    OutcomeHandler onOutcome;
    int lastError = 0;
};

BonjourAdvertiser::BonjourAdvertiser() : m_impl(std::make_unique<Impl>()) {}

BonjourAdvertiser::~BonjourAdvertiser() = default;

bool BonjourAdvertiser::start(const QString& name, const QString& type, quint16 port,
                              OutcomeHandler onOutcome)
{
    stop();
    m_impl->onOutcome = std::move(onOutcome);
    int error = 0;
    // Replies come after the library's callback has returned, so a handler may start or stop.
    m_impl->registration = dnssd::registerService(
        name, type, port,
        [impl = m_impl.get()](const dnssd::Registration& reply) {
            const Outcome outcome{reply.registered, reply.name, reply.error};
            if (!outcome.registered) {
                impl->lastError = outcome.error;
                impl->registration.reset();
            }
            const OutcomeHandler handler = impl->onOutcome; // the handler may replace onOutcome
            if (handler)
                handler(outcome);
        },
        &error);
    m_impl->lastError = error;
    if (!m_impl->registration) {
        // The caller learns of this failure from the return value alone; the handler is not
        // called.
        m_impl->onOutcome = {};
        return false;
    }
    return true;
}

void BonjourAdvertiser::stop()
{
    // lastError stays, so it can still be read after a stop.
    m_impl->registration.reset();
    m_impl->onOutcome = {};
}

bool BonjourAdvertiser::isActive() const
{
    // Already true while the daemon's answer is awaited, not only once the name is registered.
    return m_impl->registration != nullptr;
}

int BonjourAdvertiser::lastError() const
{
    return m_impl->lastError;
}

QString BonjourAdvertiser::serviceName(const QString& hostName)
{
    QString name = hostName.isEmpty() ? QStringLiteral("Vantrel") : hostName;
    name.replace(u'/', u' ');
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    // Forty "é" take 80 bytes, so nine are cut one by one, leaving 31 in 62 bytes.
    while (!name.isEmpty() && name.toUtf8().size() >= 64) {
        characters.toEnd();
        const qsizetype lastStart = characters.toPreviousBoundary();
        name.truncate(std::max<qsizetype>(lastStart, 0));
        characters = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, name);
    }
    // A single character with many combining marks can pass the limit alone, and cutting it leaves
    // nothing.
    return name.isEmpty() ? QStringLiteral("Vantrel") : name;
}

QString BonjourAdvertiser::hostName()
{
    return QSysInfo::machineHostName();
}

} // namespace vantrel

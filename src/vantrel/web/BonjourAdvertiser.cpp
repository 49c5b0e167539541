#include "BonjourAdvertiser.h"

#include <QSocketNotifier>
#include <QSysInfo>
#include <QTextBoundaryFinder>

#include <dns_sd.h>

#include <arpa/inet.h>

#include <optional>

namespace vantrel {

struct BonjourAdvertiser::Impl {
    DNSServiceRef service = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    OutcomeHandler onOutcome;
    std::optional<Outcome> reply; // filled by the daemon's callback, handed on after it
    int lastError = 0;

    static void DNSSD_API registered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error,
                                     const char* name, const char*, const char*, void* context)
    {
        auto* self = static_cast<Impl*>(context);
        self->reply = Outcome{error == kDNSServiceErr_NoError, QString::fromUtf8(name), error};
    }

    enum class Notifier { deleteNow, deleteLater };
    void release(Notifier how = Notifier::deleteLater)
    {
        if (notifier && how == Notifier::deleteLater) {
            // This may run inside the notifier's own signal (a handler that stops or restarts).
            notifier->setEnabled(false);
            QObject::disconnect(notifier.get(), nullptr, nullptr, nullptr);
            notifier.release()->deleteLater();
        }
        notifier.reset();
        if (service)
            DNSServiceRefDeallocate(service);
        service = nullptr;
    }

    void readReply()
    {
        reply.reset();
        const DNSServiceErrorType error = DNSServiceProcessResult(service);
        if (error != kDNSServiceErr_NoError && !reply)
            reply = Outcome{false, {}, error};
        if (!reply)
            return;
        // Released and reported only after the library's callback has returned, so a handler
        // may start or stop the advertiser.
        const Outcome outcome = *reply;
        if (!outcome.registered) {
            lastError = outcome.error;
            release();
        }
        const OutcomeHandler handler = onOutcome; // the handler may replace onOutcome
        if (handler)
            handler(outcome);
    }
};

BonjourAdvertiser::BonjourAdvertiser() : m_impl(std::make_unique<Impl>()) {}

BonjourAdvertiser::~BonjourAdvertiser()
{
    m_impl->release(Impl::Notifier::deleteNow);
}

bool BonjourAdvertiser::start(const QString& name, const QString& type, quint16 port,
                              OutcomeHandler onOutcome)
{
    stop();
    const QByteArray serviceName = name.toUtf8();
    const QByteArray serviceType = type.toUtf8();
    DNSServiceRef service = nullptr;
    const DNSServiceErrorType error =
        DNSServiceRegister(&service, 0, 0, serviceName.constData(), serviceType.constData(),
                           nullptr, nullptr, htons(port), 0, nullptr, &Impl::registered,
                           m_impl.get());
    if (error != kDNSServiceErr_NoError) {
        m_impl->lastError = error;
        return false;
    }
    m_impl->lastError = 0;
    m_impl->service = service;
    m_impl->onOutcome = std::move(onOutcome);
    m_impl->notifier =
        std::make_unique<QSocketNotifier>(DNSServiceRefSockFD(service), QSocketNotifier::Read);
    QObject::connect(m_impl->notifier.get(), &QSocketNotifier::activated, m_impl->notifier.get(),
                     [impl = m_impl.get()] { impl->readReply(); });
    return true;
}

void BonjourAdvertiser::stop()
{
    m_impl->release();
    m_impl->onOutcome = {};
}

bool BonjourAdvertiser::isActive() const
{
    return m_impl->service != nullptr;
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
    while (!name.isEmpty() && name.toUtf8().size() >= 64) {
        characters.toEnd();
        const qsizetype lastStart = characters.toPreviousBoundary();
        name.truncate(std::max<qsizetype>(lastStart, 0));
        characters = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, name);
    }
    return name.isEmpty() ? QStringLiteral("Vantrel") : name;
}

QString BonjourAdvertiser::hostName()
{
    return QSysInfo::machineHostName();
}

} // namespace vantrel

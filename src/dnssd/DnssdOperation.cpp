/*
 * Wraps dns_sd requests as owned objects whose replies arrive through the Qt event loop. A request
 * function allocates an operation, gives its address to the library as callback context, and lets
 * started() attach the resulting reference to a socket notifier. When the socket becomes readable,
 * read() has the library process it; the static reply callbacks convert the raw arguments and
 * queue closures, which read() runs once the library has returned. A handler may destroy its
 * operation, so whatever read() needs after that point lives in locals or in the shared m_alive
 * flag.
 */
#include "DnssdOperation.h"

#include <QSocketNotifier>

#include <dns_sd.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <vector>

namespace vantrel::dnssd {
namespace {

// Avahi's library prints a warning on first use that it is only a compatibility layer.
void quietAvahi()
{
    // The initializer of a function-local static runs once even when several threads arrive
    // together. Each request function calls this before its first dns_sd call, because the
    // variable has to be set before the library looks for it.
    static const bool once = [] {
        qputenv("AVAHI_COMPAT_NOWARN", "1");
        return true;
    }();
    (void)once;
}

// Empty for index 0, which names no single interface, and for an index the system can't resolve,
// such as an interface that has disappeared since the reply.
QString interfaceName(std::uint32_t index)
{
    char name[IF_NAMESIZE] = {};
    return index && if_indextoname(index, name) ? QString::fromUtf8(name) : QString();
}

// The service reference and the notifier that reads its socket; the subclasses add their
// callback state.
class RefOperation : public Operation {
public:
    ~RefOperation() override
    {
        *m_alive = false;
        release();
    }

    // Replies are handed on only after the library's callback has returned: a handler may then
    // end the operation, which the library does not allow inside its callback.
    void defer(std::function<void()> delivery) { m_deliveries.push_back(std::move(delivery)); }

    // Takes ownership of ref, which release() later deallocates. The lambda captures a bare this;
    // that holds because release() disconnects the notifier before the operation goes away.
    void attach(DNSServiceRef ref, FailureHandler onFailure)
    {
        m_ref = ref;
        m_onFailure = std::move(onFailure);
        m_notifier =
            std::make_unique<QSocketNotifier>(DNSServiceRefSockFD(ref), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { read(); });
    }

protected:
    // Can run twice, from read() after an error and again from the destructor: both members are
    // null after the first pass, so the second does nothing. The notifier is switched off before
    // the reference is deallocated, since deallocation closes the socket it watches.
    void release()
    {
        if (m_notifier) {
            // May run inside the notifier's own signal.
            m_notifier->setEnabled(false);
            // deleteLater() leaves the notifier existing until the event loop runs again, so its
            // link to this operation is cut now.
            QObject::disconnect(m_notifier.get(), nullptr, nullptr, nullptr);
            m_notifier.release()->deleteLater();
        }
        if (m_ref)
            DNSServiceRefDeallocate(m_ref);
        m_ref = nullptr;
    }

private:
    void read()
    {
        // Runs the static reply callbacks synchronously, possibly several times, and they fill
        // m_deliveries. The call would block on a silent socket, so it is made only when the
        // notifier reports data.
        const DNSServiceErrorType error = DNSServiceProcessResult(m_ref);
        // A handler may destroy this operation: from here on, only locals.
        const std::shared_ptr<bool> alive = m_alive;
        // Moves the queue into a local, which keeps the closures and the handlers they hold valid
        // even if one of them destroys the operation.
        std::vector<std::function<void()>> deliveries = std::exchange(m_deliveries, {});
        FailureHandler onFailure;
        // The failed connection is released before any handler runs, so the notifier cannot fire
        // for it again. Replies already queued are still delivered, and the failure is reported
        // last.
        if (error != kDNSServiceErr_NoError) {
            onFailure = m_onFailure;
            release();
        }
        for (const auto& delivery : deliveries) {
            // If the first of three queued handlers destroys the operation, the other two are
            // dropped, and so is a pending failure report.
            if (!*alive)
                return;
            delivery();
        }
        if (onFailure && *alive)
            onFailure(error);
    }

    DNSServiceRef m_ref = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    FailureHandler m_onFailure;
    std::vector<std::function<void()>> m_deliveries;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class RegisterOperation final : public RefOperation {
public:
    std::function<void(const Registration&)> onReply;
    static void DNSSD_API reply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error,
                                const char* name, const char*, const char*, void* context)
    {
        auto* self = static_cast<RegisterOperation*>(context);
        // The library's strings are valid only during the callback, so they are copied into
        // QStrings before anything is deferred. A refused registration is delivered too, with
        // registered false and the error code.
        const Registration registration{error == kDNSServiceErr_NoError, QString::fromUtf8(name),
                                        error};
        if (const auto handler = self->onReply)
            self->defer([handler, registration] { handler(registration); });
    }
};

class BrowseOperation final : public RefOperation {
public:
    std::function<void(const BrowseEvent&)> onEvent;
    static void DNSSD_API reply(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                DNSServiceErrorType error, const char* name, const char* type,
                                const char* domain, void* context)
    {
        if (error != kDNSServiceErr_NoError)
            return;
        auto* self = static_cast<BrowseOperation*>(context);
        BrowseEvent event;
        // A reply without the Add bit announces a service that has gone, so one browse reports
        // both arrivals and departures.
        event.added = flags & kDNSServiceFlagsAdd;
        event.name = QString::fromUtf8(name);
        event.type = QString::fromUtf8(type);
        event.domain = QString::fromUtf8(domain);
        event.interfaceIndex = interfaceIndex;
        event.interfaceName = interfaceName(interfaceIndex);
        event.moreComing = flags & kDNSServiceFlagsMoreComing;
        if (const auto handler = self->onEvent)
            self->defer([handler, event] { handler(event); });
    }
};

class ResolveOperation final : public RefOperation {
public:
    std::function<void(const Resolved&)> onResolved;
    static void DNSSD_API reply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error,
                                const char*, const char* hostTarget, uint16_t port, uint16_t,
                                const unsigned char*, void* context)
    {
        if (error != kDNSServiceErr_NoError)
            return;
        auto* self = static_cast<ResolveOperation*>(context);
        // The port arrives in network byte order: 8080 is sent as bytes 1F 90, and ntohs turns
        // them into 0x1F90 on any host.
        const Resolved resolved{QString::fromUtf8(hostTarget), ntohs(port)};
        if (const auto handler = self->onResolved)
            self->defer([handler, resolved] { handler(resolved); });
    }
};

class QueryOperation final : public RefOperation {
public:
    std::function<void(const QString&)> onAddress;
    static void DNSSD_API reply(DNSServiceRef, DNSServiceFlags flags, uint32_t,
                                DNSServiceErrorType error, const char*, uint16_t type, uint16_t,
                                uint16_t length, const void* data, uint32_t, void* context)
    {
        // A reply without the Add bit withdraws a record; only addresses that appear reach the
        // handler.
        if (error != kDNSServiceErr_NoError || !(flags & kDNSServiceFlagsAdd))
            return;
        const int family = type == kDNSServiceType_A ? AF_INET : AF_INET6;
        // inet_ntop reads 4 or 16 bytes according to the family and takes no length, so a record
        // of another size is dropped first.
        if (length != (family == AF_INET ? 4 : 16))
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (!inet_ntop(family, data, text, sizeof text))
            return;
        auto* self = static_cast<QueryOperation*>(context);
        const QString address = QString::fromLatin1(text);
        if (const auto handler = self->onAddress)
            self->defer([handler, address] { handler(address); });
    }
};

// Common end of the request functions. *error receives the status on success as well. On failure
// op is destroyed here with its reference still null, so nothing is deallocated.
template <typename Op>
std::unique_ptr<Operation> started(std::unique_ptr<Op> op, DNSServiceErrorType status,
                                   DNSServiceRef ref, FailureHandler onFailure, int* error)
{
    if (error)
        *error = status;
    if (status != kDNSServiceErr_NoError)
        return nullptr;
    op->attach(ref, std::move(onFailure));
    return op;
}

} // namespace

std::unique_ptr<Operation> registerService(const QString& name, const QString& type, quint16 port,
                                           std::function<void(const Registration&)> onReply,
                                           int* error)
{
    quietAvahi();
    auto op = std::make_unique<RegisterOperation>();
    op->onReply = std::move(onReply);
    // Named locals keep the UTF-8 bytes alive while the library call uses their pointers.
    const QByteArray serviceName = name.toUtf8();
    const QByteArray serviceType = type.toUtf8();
    DNSServiceRef ref = nullptr;
    // op.get() stays a valid context after op is moved into started(): the move passes on the
    // pointer, while the object keeps its heap address.
    const DNSServiceErrorType status =
        DNSServiceRegister(&ref, 0, 0, serviceName.constData(), serviceType.constData(), nullptr,
                           nullptr, htons(port), 0, nullptr, &RegisterOperation::reply, op.get());
    // A daemon that fails the request later reports it as a refused registration.
    const auto handler = op->onReply;
    return started(
        std::move(op), status, ref,
        [handler](int code) {
            if (handler)
                handler(Registration{false, {}, code});
        },
        error);
}

// Interface 0 and a null domain leave the choice to the daemon: all suitable interfaces and its
// default domains.
std::unique_ptr<Operation> browse(const QString& type,
                                  std::function<void(const BrowseEvent&)> onEvent,
                                  FailureHandler onFailure, int* error)
{
    quietAvahi();
    auto op = std::make_unique<BrowseOperation>();
    op->onEvent = std::move(onEvent);
    const QByteArray serviceType = type.toUtf8();
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType status = DNSServiceBrowse(&ref, 0, 0, serviceType.constData(),
                                                        nullptr, &BrowseOperation::reply, op.get());
    return started(std::move(op), status, ref, std::move(onFailure), error);
}

// Name, type, domain and interface index are the values a BrowseEvent carries, so an event can be
// passed on field by field.
std::unique_ptr<Operation> resolve(const QString& name, const QString& type, const QString& domain,
                                   std::uint32_t interfaceIndex,
                                   std::function<void(const Resolved&)> onResolved,
                                   FailureHandler onFailure, int* error)
{
    quietAvahi();
    auto op = std::make_unique<ResolveOperation>();
    op->onResolved = std::move(onResolved);
    const QByteArray n = name.toUtf8(), t = type.toUtf8(), d = domain.toUtf8();
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType status =
        DNSServiceResolve(&ref, 0, interfaceIndex, n.constData(), t.constData(), d.constData(),
                          &ResolveOperation::reply, op.get());
    return started(std::move(op), status, ref, std::move(onFailure), error);
}

// One request covers one address family; a caller that wants both IPv4 and IPv6 addresses starts
// two operations.
std::unique_ptr<Operation> queryAddress(const QString& hostName, std::uint32_t interfaceIndex,
                                        bool ipv6, std::function<void(const QString&)> onAddress,
                                        FailureHandler onFailure, int* error)
{
    quietAvahi();
    auto op = std::make_unique<QueryOperation>();
    op->onAddress = std::move(onAddress);
    const QByteArray host = hostName.toUtf8();
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType status = DNSServiceQueryRecord(
        &ref, 0, interfaceIndex, host.constData(), ipv6 ? kDNSServiceType_AAAA : kDNSServiceType_A,
        kDNSServiceClass_IN, &QueryOperation::reply, op.get());
    return started(std::move(op), status, ref, std::move(onFailure), error);
}

} // namespace vantrel::dnssd

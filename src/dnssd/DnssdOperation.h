#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vantrel::dnssd {

// One running request to the Bonjour daemon (dns_sd; on Linux Avahi's compatibility library,
// which reaches avahi-daemon over D-Bus). Its replies are read through a socket notifier, so an
// operation lives on a thread with an event loop: create, use and destroy it there. Callbacks
// run on that thread; a callback may destroy its operation. Destroying an operation ends it.
class Operation {
public:
    virtual ~Operation() = default;
};

// What a failed request or a lost daemon reports: the dns_sd error, or kDNSServiceErr_Unknown
// (-65537) when the daemon's socket closed.
using FailureHandler = std::function<void(int error)>;

// --- register ---
struct Registration {
    bool registered = false;
    QString name; // the name the service got (the daemon may have renamed it)
    int error = 0;
};
// Advertises name and type on port in the default domain, without a TXT record. Nothing, with
// *error set, when the daemon cannot be asked.
std::unique_ptr<Operation> registerService(const QString& name, const QString& type, quint16 port,
                                           std::function<void(const Registration&)> onReply,
                                           int* error);

// --- browse ---
struct BrowseEvent {
    bool added = true;
    QString name;
    QString type;
    QString domain;
    std::uint32_t interfaceIndex = 0;
    QString interfaceName;
    bool moreComing = false;
};
std::unique_ptr<Operation> browse(const QString& type,
                                  std::function<void(const BrowseEvent&)> onEvent,
                                  FailureHandler onFailure, int* error);

// --- resolve: a service's host target and port ---
struct Resolved {
    QString hostTarget; // a host name, e.g. "studio.local."
    quint16 port = 0;
};
std::unique_ptr<Operation> resolve(const QString& name, const QString& type, const QString& domain,
                                   std::uint32_t interfaceIndex,
                                   std::function<void(const Resolved&)> onResolved,
                                   FailureHandler onFailure, int* error);

// --- address records of a host name on one interface ---
// Each A (ipv6 false) or AAAA record as an address text ("198.18.0.1", "fe80::1").
std::unique_ptr<Operation> queryAddress(const QString& hostName, std::uint32_t interfaceIndex,
                                        bool ipv6,
                                        std::function<void(const QString& address)> onAddress,
                                        FailureHandler onFailure, int* error);

} // namespace vantrel::dnssd

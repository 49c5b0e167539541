#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace vantrel {

// Advertises one TCP service by Bonjour (DNSServiceRegister; on Linux Avahi's compatibility
// library, which needs avahi-daemon reached over D-Bus). The daemon's replies are read through a
// socket notifier, so the advertiser lives on a thread with an event loop (the web service's
// queue): create, use and destroy it there. The advertisement ends with stop() or destruction.
class BonjourAdvertiser {
public:
    struct Outcome {
        bool registered = false;
        QString name; // the name the service got (the daemon may have renamed it after a clash)
        int error = 0; // DNSServiceErrorType when not registered
    };
    using OutcomeHandler = std::function<void(const Outcome&)>;

    BonjourAdvertiser();
    ~BonjourAdvertiser();
    BonjourAdvertiser(const BonjourAdvertiser&) = delete;
    BonjourAdvertiser& operator=(const BonjourAdvertiser&) = delete;

    // Advertises name and type ("_vantrel._tcp") on port in the default domain, with no TXT
    // record, replacing an earlier advertisement. Returns false with the error when no daemon can
    // be asked; otherwise the daemon's answer comes later to onOutcome, on this thread.
    bool start(const QString& name, const QString& type, quint16 port,
               OutcomeHandler onOutcome = {});
    void stop();
    bool isActive() const;
    // The error of the last start that failed at once or was refused later; 0 when none.
    int lastError() const;

    // The name to advertise for a host name: "/" becomes a space; cut by whole characters to
    // fewer than 64 UTF-8 bytes; "Vantrel" when nothing is left.
    static QString serviceName(const QString& hostName);
    // This machine's host name.
    static QString hostName();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vantrel

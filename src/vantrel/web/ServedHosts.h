#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// The names under which the web service answers, against DNS rebinding: a page whose own host
// name an attacker points at this machine would otherwise count as this service's own origin
// and could read the status and drive the commands. Such a name must be one the attacker can
// publish in public DNS, so a request is served when its Host is an IP literal, "localhost",
// this machine's host name or that name with ".local" (as Bonjour announces it, also with the
// host name's first label alone), any name of a single label ("soundbooth", resolved by the
// LAN's own means), or any name under a suffix that is never delegated publicly: ".local"
// (another Bonjour name, such as Avahi's "vm-2.local" after a clash), ".lan", ".home",
// ".home.arpa", ".internal" and ".localdomain", as LAN routers name their hosts. Each with or
// without a final dot and with any port, letters in any case; the labels of a name are letters,
// digits, "-" and "_". Other names are refused. A request without Host (HTTP/1.0) is served;
// browsers always send one.
class ServedHosts {
public:
    explicit ServedHosts(const QString& machineHostName);
    // The names of the machine the program runs on.
    static ServedHosts thisMachine();

    bool serves(const std::optional<QString>& host) const;

private:
    QStringList m_names; // lower case, without a final dot
};

} // namespace vantrel

#pragma once

#include "web/WebStatusServer.h"

#include "shared/UserDefaults.h"

#include <QHostAddress>
#include <QTcpServer>

namespace vantrel::test {

// Web service options for tests: a free port on loopback, no Bonjour advertisement, so tests
// never announce on the machine's network and never collide with each other.
inline WebStatusServer::Options loopbackWebOptions()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    UserDefaults::standard().setInteger(WebStatusServer::portKey, probe.serverPort());
    WebStatusServer::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    options.advertise = false;
    return options;
}

} // namespace vantrel::test

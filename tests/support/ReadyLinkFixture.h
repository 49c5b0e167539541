#pragma once

#include "shared/OSCMessage.h"

#include "support/LinkTestSupport.h"
#include "support/ShowModelFixture.h"

#include <QStringList>

#include <vector>

namespace vantrel::test {

// A show model whose link's sender is a test double that is ready at once: what the model
// sends is recorded, nothing reaches the network. The clock does not move unless the test
// moves it, so no poll tick runs after the first one, whose queries are dropped from the record.
struct ReadyLinkFixture : ShowModelFixture {
    FakeSenders senders;

    OSCManager& buildReady()
    {
        OSCManager::LinkOptions options;
        options.replyPort = freeUdpPort();
        options.senderFactory = senders.factory();
        OSCManager& model = build(std::move(options));
        model.reconnect();
        senders.last().report(OscSender::State::ready);
        runPostedWork();
        takeSent();
        return model;
    }

    void setWorkspace(std::optional<QString> id)
    {
        manager->updateDataCache([&id](CueDataCache& cache) { cache.workspaceId = id; });
    }

    // The datagrams sent since the last call.
    std::vector<QByteArray> takeSent()
    {
        SenderProbe& probe = senders.last();
        std::lock_guard lock(probe.mutex);
        return std::exchange(probe.sent, {});
    }

    // The addresses of the datagrams sent since the last call.
    QStringList takeSentAddresses()
    {
        QStringList addresses;
        for (const QByteArray& datagram : takeSent()) {
            qsizetype position = 0;
            addresses.append(readOSCString(datagram, position).value_or("<unreadable>"));
        }
        return addresses;
    }
};

} // namespace vantrel::test

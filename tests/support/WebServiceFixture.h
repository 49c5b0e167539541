#pragma once

#include "web/WebStatusServer.h"

#include "waveform/WaveformStore.h"

#include "shared/SerialQueue.h"
#include "support/FreePorts.h"
#include "support/ManualScheduler.h"
#include "support/ShowModelFixture.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {

// A web service and a show model of their own, on the test's stores and schedulers.
class WebServiceFixture : public ::testing::Test {
protected:
    // A service over the test's store and waveform store, listening on 127.0.0.1 only, without
    // Bonjour, on a free port, with its timers on a manual scheduler.
    WebStatusServer& makeServer(quint16 storedPort = test::freeTcpPort())
    {
        show.store.setInteger(WebStatusServer::portKey, storedPort);
        WebStatusServer::Options options;
        options.defaults = &show.store;
        options.waveformStore = &waveforms;
        options.clock = &show.scheduler.clock();
        options.webScheduler = &webScheduler;
        options.listenAddress = QHostAddress::LocalHost;
        options.advertise = false;
        server = std::make_unique<WebStatusServer>(options);
        return *server;
    }
    void attachAndWait()
    {
        server->attach(*model);
        ASSERT_TRUE(waitUntil([&] { return server->isRunning(); }));
    }
    // The web queue's timers move only when the test says.
    void advanceWeb(Scheduler::Duration step)
    {
        server->queue().sync([&] { webScheduler.advance(step); });
        server->queue().sync([] {}); // the steps the timers posted have run
    }
    template <typename Rep, typename Period>
    void advanceWeb(std::chrono::duration<Rep, Period> step)
    {
        advanceWeb(toDuration(step));
    }
    quint16 listeningPort()
    {
        quint16 port = 0;
        server->queue().sync([&] { port = server->listeningPort(); });
        return port;
    }

    test::ShowModelHolder show;
    OSCManager* model = &show.buildSettled();
    WaveformStore waveforms{{.notifications = &show.notifications}};
    test::ManualScheduler webScheduler; // used on the web queue only
    std::unique_ptr<WebStatusServer> server;
};

} // namespace vantrel::test

#pragma once

#include "support/LinkTestSupport.h"
#include "support/ShowModelFixture.h"

#include "shared/OSCMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantrel::test {

inline QByteArray jsonText(const QJsonObject& reply)
{
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// QLab's usual reply: "/reply" + the address, the reply object as its one string argument.
inline QByteArray oscReply(const QString& address, const QJsonObject& reply)
{
    return encodeOSCStringMessage("/reply" + address, QString::fromUtf8(jsonText(reply)));
}

// The arguments of an OSC message, built one by one: OscArgs().i(5).s("x").
struct OscArgs {
    QByteArray tags = ",";
    QByteArray bytes;

    OscArgs& i(std::int32_t value)
    {
        tags += 'i';
        appendOSCInt32(value, bytes);
        return *this;
    }
    OscArgs& f(float value)
    {
        tags += 'f';
        appendOSCFloat32(value, bytes);
        return *this;
    }
    OscArgs& s(const QString& text)
    {
        tags += 's';
        appendOSCString(text, bytes);
        return *this;
    }
    OscArgs& json(const QJsonObject& reply) { return s(QString::fromUtf8(jsonText(reply))); }
    OscArgs& T()
    {
        tags += 'T';
        return *this;
    }
    OscArgs& F()
    {
        tags += 'F';
        return *this;
    }
    // Any tag with the bytes that follow it.
    OscArgs& raw(char tag, const QByteArray& data = {})
    {
        tags += tag;
        bytes += data;
        return *this;
    }
};

inline QByteArray oscPacket(const QString& address, const OscArgs& args)
{
    QByteArray packet;
    appendOSCString(address, packet);
    appendOSCString(QString::fromLatin1(args.tags), packet);
    return packet + args.bytes;
}

// A message the model sent, as text: its address, and its string argument after a space.
inline QString describe(const QByteArray& message)
{
    qsizetype position = 0;
    QString text = readOSCString(message, position).value_or("?");
    const auto tags = readOSCString(message, position);
    if (tags == ",s")
        text += " " + readOSCString(message, position).value_or("?");
    return text;
}

// A show model whose link is open on a fake sender that is ready: the test hands it datagrams
// as the receive queue would and reads what it sent. Time moves only when the test advances
// the scheduler, so neither the UI tick nor the poll tick runs unless asked.
struct FollowingModelFixture : ShowModelFixture {
    FakeSenders senders;
    OSCManager* model = nullptr;
    std::size_t seen = 0; // messages already taken by sentSinceLastLook()
    int uiTicks = 0;      // UI ticks published since the link opened
    Subscription tickCounter;

    void SetUp() override
    {
        using namespace std::chrono_literals;
        model = &build(OSCManager::LinkOptions{freeUdpPort(), 3s, senders.factory()});
        model->reconnect();
        senders.last().report(OscSender::State::ready); // the first poll goes out at once
        runPostedWork();
        // The elapsed time is published on every UI tick, changed or not.
        tickCounter = model->activeCueElapsedTime.subscribe([this](double) { ++uiTicks; });
        uiTicks = 0;
        sentSinceLastLook();
    }

    SenderProbe& sender() { return senders.last(); }

    QStringList sentSinceLastLook()
    {
        const auto sent = sender().sentMessages();
        QStringList texts;
        for (std::size_t i = seen; i < sent.size(); ++i)
            texts << describe(sent[i]);
        seen = sent.size();
        return texts;
    }

    // One datagram through the intake, then the work it posted to the main thread.
    void receive(const QByteArray& datagram)
    {
        model->handleDatagram(datagram);
        runPostedWork();
    }

    CueDataCache cache() const { return model->dataCache(); }
    void setCache(const std::function<void(CueDataCache&)>& change)
    {
        model->updateDataCache(change);
    }
    // Forgets what the model sent and the UI ticks so far.
    void resetRecords()
    {
        runPostedWork();
        sentSinceLastLook();
        uiTicks = 0;
    }

    // One datagram from a given cache: the cache it leaves, what the model sent and how many
    // extra UI ticks it asked for. Every case starts from an empty cache that knows workspace
    // "W".
    struct ReplyCase {
        const char* name;
        std::function<void(CueDataCache&)> given;
        QByteArray datagram;
        std::function<void(const CueDataCache&, Clock::TimePoint now)> expect;
        QStringList sent;
        int refreshes = 0;
    };
    void runCases(const std::vector<ReplyCase>& cases)
    {
        for (const ReplyCase& c : cases) {
            SCOPED_TRACE(c.name);
            setCache([&c](CueDataCache& cache) {
                cache = CueDataCache();
                cache.workspaceId = "W";
                if (c.given)
                    c.given(cache);
            });
            resetRecords();
            receive(c.datagram);
            if (c.expect)
                c.expect(cache(), scheduler.clock().now());
            EXPECT_EQ(sentSinceLastLook(), c.sent);
            EXPECT_EQ(uiTicks, c.refreshes);
        }
    }
};

} // namespace vantrel::test

// The show model's reply intake under fuzzed datagrams. One model per process, built as the tests
// build it: no socket (the link is never opened), the workspace id known, time moved only by a
// manual scheduler. Every input starts from an empty reply cache.
#include "FuzzEntries.h"

#include "show/OSCManager.h"

#include "text/LocalizedString.h"

#include "waveform/WaveformPreloader.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/LinkTestSupport.h"
#include "support/ManualScheduler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace vantrel::fuzz {
namespace {

// Takes the model's preloads and keeps none, so that memory does not grow with the inputs.
struct DiscardingPreloader final : WaveformPreloader {
    void preloadWaveforms(const QStringList&) override {}
};

struct ReplyModel {
    QTemporaryDir dir;
    UserDefaults store{dir.path() + "/defaults.json"};
    NotificationCenter notifications;
    test::ManualScheduler scheduler;
    DiscardingPreloader preloader;
    test::FakeSenders senders; // never asked for one: the link stays closed
    LocalizedString text{store, notifications};
    OSCManager model{
        store, text, scheduler,
        OSCManager::LinkOptions{0, QLabLink::defaultHandshakeTimeout, senders.factory()},
        preloader};

    void receive(const QByteArray& datagram)
    {
        model.updateDataCache([](CueDataCache& cache) {
            cache = CueDataCache();
            cache.workspaceId = QStringLiteral("W");
        });
        model.handleDatagram(datagram);
        scheduler.runDue();
        runPostedWork();
    }
};

ReplyModel& replyModel()
{
    // Made at the first input and kept until the process exits.
    static ReplyModel* model = [] {
        auto* made = new ReplyModel;
        runPostedWork(); // the model's start-up work
        return made;
    }();
    return *model;
}

// An OSC string: the bytes, a NUL and padding to a multiple of four.
void appendOscString(QByteArray& packet, QByteArrayView text)
{
    packet += text;
    packet += '\0';
    while (packet.size() % 4 != 0)
        packet += '\0';
}

} // namespace

void oscReply(QByteArrayView input)
{
    replyModel().receive(input.toByteArray());
}

void jsonReply(QByteArrayView input)
{
    ReplyModel& replies = replyModel();
    const QByteArray text = input.toByteArray();
    replies.receive(text);

    // QLab's usual OSC form: "/reply" + the address the object names, the text as its argument.
    const QJsonObject reply = QJsonDocument::fromJson(text).object();
    const QString address = reply.value(QLatin1String("address")).toString();
    QByteArray packet;
    appendOscString(packet, "/reply" + (address.startsWith(QLatin1Char('/'))
                                            ? address.toUtf8()
                                            : QByteArrayLiteral("/cue/active/name")));
    appendOscString(packet, ",s");
    const qsizetype nul = text.indexOf('\0');
    appendOscString(packet, nul < 0 ? text : text.left(nul)); // an OSC string ends at its NUL
    replies.receive(packet);
}

} // namespace vantrel::fuzz

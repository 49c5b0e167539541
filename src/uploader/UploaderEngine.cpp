/*
 * Builds the uploader's parts, joins them with callbacks and takes them down in a set order.
 * Control starts in the model's watch, which hands cue paths to the sync pass; the pass is built
 * over the flow and gets the locator's target search and the sender's inventory and removal calls
 * as callbacks. The parts hold raw pointers and references to one another, so both the build order
 * and the teardown order matter.
 */
#include "uploader/UploaderEngine.h"

#include "uploader/DnssdBrowser.h"
#include "uploader/OscPathSource.h"
#include "uploader/QLabPathReader.h"
#include "uploader/SyncPass.h"
#include "uploader/UploaderModel.h"
#include "uploader/VantrelBrowseMonitor.h"
#include "uploader/WaveformEncodeCache.h"
#include "uploader/WaveformEncoder.h"
#include "uploader/WaveformSender.h"

#include "shared/NotificationCenter.h"
#include "shared/Scheduler.h"
#include "shared/UserDefaults.h"

#include "uploader/HttpExchange.h"

namespace uploader {

UploaderEngine::UploaderEngine(Options options, QObject* parent)
    : QObject(parent)
{
    vantrel::UserDefaults& defaults =
        options.defaults ? *options.defaults : vantrel::UserDefaults::standard();
    vantrel::Scheduler& scheduler =
        options.scheduler ? *options.scheduler : vantrel::Scheduler::system();
    // The monitor posts target changes to this centre and the model observes them there, so both
    // must get the same one, or a change would not cut the watch's sleep.
    vantrel::NotificationCenter& notifications = options.notifications
                                                     ? *options.notifications
                                                     : vantrel::NotificationCenter::defaultCenter();

    m_network = std::make_unique<HttpClient>();
    m_sender =
        std::make_unique<WaveformSender>(*m_network, WaveformSender::Options{&scheduler, {}, {}});
    if (options.browse) {
        m_resolver = std::make_unique<DnssdResolver>(&scheduler);
        m_browser = std::make_unique<DnssdBrowser>();
        // The monitor and the locator need each other. The locator is built later and takes the
        // monitor's pointer, so this callback reads m_locator only when called, and browsing must
        // not start before the constructor has set it.
        m_monitor = std::make_unique<VantrelBrowseMonitor>(VantrelBrowseMonitor::Options{
            m_browser.get(),
            [this](const ServiceRecord& record) { return m_locator->target(record); }, &scheduler,
            &notifications});
    }
    m_locator = std::make_unique<VantrelLocator>(
        VantrelLocator::Options{m_network.get(), &defaults, &scheduler, options.defaultPort,
                                m_resolver.get(), m_monitor.get()});

    QLabPathSource* source = options.source;
    if (!source) {
        m_ownSource = makeQLabPathSource();
        source = m_ownSource.get();
    }
    // Stays empty when browsing is off, which the model checks before calling. The locator then
    // gets null pointers and finds targets on this computer only.
    std::function<void()> ensureBrowsing;
    if (m_monitor)
        ensureBrowsing = [monitor = m_monitor.get()] { monitor->ensureBrowsing(); };
    m_model = std::make_unique<UploaderModel>(
        UploaderModel::Services{source, &scheduler, &defaults, &notifications, ensureBrowsing});

    UploadFlow::Encode encode = options.encode;
    if (!encode)
        encode = [](const QString& path) {
            return encodeFile(path, WaveformEncodeCache::shared());
        };
    m_flow = std::make_unique<UploadFlow>(
        *m_model, UploadFlow::Services{
                      std::move(encode),
                      [sender = m_sender.get()](WaveformPayloadBuilder::SharedBodies bodies,
                                                const QUrl& url) {
                          return sender->sendBatch(std::move(bodies), url);
                      },
                      &scheduler});

    WaveformSender* sender = m_sender.get();
    m_pass = std::make_unique<SyncPass>(
        *m_model, *m_flow,
        SyncPass::Services{
            [locator = m_locator.get()] { return locator->findTargets(); },
            [sender](const QUrl& url) { return sender->fetchInventory(url); },
            [sender](const QUrl& url) { return sender->fetchNeeded(url); },
            [sender](const QStringList& paths, const QUrl& url) {
                return sender->removePaths(paths, url);
            },
            [](const QStringList& paths) { WaveformEncodeCache::shared().remove(paths); },
            &SyncPass::examineFile, &scheduler});
    // Set last because the pass is built over the model. The raw pointer holds only while m_pass
    // lives, so the destructor stops the watch before dropping the pass.
    m_model->setSyncPass(
        [pass = m_pass.get()](const QStringList& paths, std::function<void()> done) {
            pass->run(paths, std::move(done));
        });
}

UploaderEngine::~UploaderEngine()
{
    // The model first, so no step of the watch outlives the parts it uses; the browser before
    // the monitor it delivers events to.
    m_model->stopWatching();
    // The reverse of the build order: the pass refers to the flow and the model, and the flow to
    // the model.
    m_pass.reset();
    m_flow.reset();
    m_model.reset();
    m_browser.reset();
    // Requests still in flight end with the network; what waits on them (the locator's and the
    // sender's continuations) must still be there to hear it.
    m_network.reset();
    // The locator goes first because it holds pointers to the monitor and the resolver.
    m_locator.reset();
    m_monitor.reset();
    m_resolver.reset();
    m_sender.reset();
}

} // namespace uploader

#pragma once

#include "uploader/UploadFlow.h"
#include "uploader/VantrelLocator.h"

#include <QObject>

#include <memory>

#include "uploader/HttpExchange.h"

namespace vantrel {
class NotificationCenter;
class Scheduler;
class UserDefaults;
} // namespace vantrel

namespace uploader {

class DnssdBrowser;
class DnssdResolver;
class QLabPathSource;
class SyncPass;
class UploaderModel;
class VantrelBrowseMonitor;
class WaveformSender;

// The uploader's working parts wired as the program runs them: the model and its watch, the
// reading of QLab's cue paths, discovery (this computer and Bonjour), the sync pass, the
// encode-and-send flow and the HTTP sender. Owns them all; has no widgets. Main thread only.
class UploaderEngine : public QObject {
    Q_OBJECT
public:
    struct Options {
        vantrel::UserDefaults* defaults = nullptr; // the standard store when absent
        QLabPathSource* source = nullptr;          // the platform's when absent
        UploadFlow::Encode encode;                 // encodeFile over the shared cache when empty
        bool browse = true;                        // Bonjour, for Vantrels on other computers
        int defaultPort = VantrelLocator::defaultPort;
        vantrel::Scheduler* scheduler = nullptr;              // the system's when absent
        vantrel::NotificationCenter* notifications = nullptr; // the default centre when absent
    };

    explicit UploaderEngine(Options options, QObject* parent = nullptr);
    ~UploaderEngine() override;

    UploaderModel& model() { return *m_model; }
    VantrelLocator& locator() { return *m_locator; }

private:
    std::unique_ptr<HttpClient> m_network;
    std::unique_ptr<WaveformSender> m_sender;
    std::unique_ptr<DnssdResolver> m_resolver;
    std::unique_ptr<VantrelBrowseMonitor> m_monitor;
    std::unique_ptr<DnssdBrowser> m_browser;
    std::unique_ptr<VantrelLocator> m_locator;
    std::unique_ptr<QLabPathSource> m_ownSource;
    std::unique_ptr<UploaderModel> m_model;
    std::unique_ptr<UploadFlow> m_flow;
    std::unique_ptr<SyncPass> m_pass;
};

} // namespace uploader

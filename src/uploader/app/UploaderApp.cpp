/*
 * Wires the uploader together. The constructor takes each service from the options or builds a
 * default one, then makes the window without showing it. launch() applies the activation policy,
 * sets up the tray controller, begins the activity, queues the start of the watch and shows the
 * window. The plain service pointers refer either to the caller's object or to the matching m_own
 * member, so the other methods need not know which. quit() goes through terminate() before the
 * process ends, and m_menuBar is null until launch() has run.
 */
#include "uploader/app/UploaderApp.h"

#include "uploader/app/ActivationPolicy.h"
#include "uploader/app/AlertPresenter.h"
#include "uploader/app/ContentView.h"
#include "uploader/app/LoginItemService.h"
#include "uploader/app/MenuBarController.h"
#include "uploader/app/ProcessActivity.h"

#include "uploader/UploaderModel.h"

#include "shared/UserDefaults.h"

#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The icon is compiled into this static library; the linker keeps it only when this
// registration is referenced.
static void registerIconResource()
{
    // The macro declares a function at global scope, so it has to be expanded outside every
    // namespace.
    Q_INIT_RESOURCE(uploaderapp);
}

namespace uploader {

// The other initialisers read m_options, so it must stay declared before m_defaults and
// m_trayAvailable.
UploaderApp::UploaderApp(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_defaults(m_options.defaults ? *m_options.defaults : vantrel::UserDefaults::standard())
    , m_trayAvailable(m_options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable()))
{
    // Works on a copy, so m_options keeps what the caller passed. An engine without a store of its
    // own shares this object's store.
    UploaderEngine::Options engine = m_options.engine;
    if (!engine.defaults)
        engine.defaults = &m_defaults;
    m_engine = std::make_unique<UploaderEngine>(engine);

    m_activity = m_options.activity;
    if (!m_activity) {
        m_ownActivity = std::make_unique<RecordedProcessActivity>();
        m_activity = m_ownActivity.get();
    }
    m_policy = m_options.policy;
    if (!m_policy) {
        m_ownPolicy = std::make_unique<TaskListActivationPolicy>(m_windows, m_trayAvailable);
        m_policy = m_ownPolicy.get();
    }
    m_loginItem = m_options.loginItem;
    if (!m_loginItem) {
        m_ownLoginItem = std::make_unique<XdgAutostartLoginItem>();
        m_loginItem = m_ownLoginItem.get();
    }
    m_alerts = m_options.alerts;
    if (!m_alerts) {
        m_ownAlerts = std::make_unique<MessageBoxAlertPresenter>();
        m_alerts = m_ownAlerts.get();
    }
    // Comes last because the content view is handed the model, the login item and the policy,
    // which must all be set by now.
    m_window = makeWindow();
    m_windows.add(m_window.get());
}

QIcon UploaderApp::appIcon()
{
    // The comma expression registers the resource on the first call only, before the icon path is
    // used.
    static const bool registered = (registerIconResource(), true);
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/uploader/vantrel-uploader.svg"));
}

UploaderApp::~UploaderApp()
{
    // The tray controller and the window were given pointers to the model, the policy and the
    // login item, so both go before the members that own those.
    m_menuBar.reset();
    m_window.reset();
}

UploaderModel& UploaderApp::model()
{
    return m_engine->model();
}

std::unique_ptr<QWidget> UploaderApp::makeWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(windowTitle);
    window->setWindowIcon(appIcon());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ContentView(
        {&model(), m_loginItem, m_policy, &m_defaults, m_trayAvailable}, window.get()));
    // 320 wide; 160 high, or more while the content needs it.
    window->setFixedWidth(windowSize.width());
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Content that needs 200 of height opens at 320 × 200; content that needs only 120 still opens
    // at 320 × 160.
    window->resize(windowSize.width(),
                   std::max(windowSize.height(), window->minimumSizeHint().height()));
    return window;
}

void UploaderApp::launch()
{
    applyActivationPolicy(m_defaults, *m_policy);

    m_menuBar = std::make_unique<MenuBarController>(MenuBarController::Services{
        &model(), &m_windows, m_loginItem, m_policy, &m_defaults, m_alerts,
        [this](bool hasVisibleWindows) { reopen(hasVisibleWindows); }, [this] { quit(); },
        m_trayAvailable});
    m_menuBar->setupStatusItem();
    m_menuBar->bindModel();

    m_activity->begin(ProcessActivity::userInitiatedAllowingIdleSystemSleep,
                      ProcessActivity::watchReason);

    // Queued, so the watch starts only after launch() has returned to the event loop. With this as
    // the context, the call is dropped if the object is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { model().startWatching(); }, Qt::QueuedConnection);

    // The window opens at launch, as the program's one window scene does; without a tray it is
    // also the only way to reach the program.
    m_window->show();
}

bool UploaderApp::reopen(bool hasVisibleWindows)
{
    // Hidden windows stay hidden in this branch; only when the caller reports none visible is the
    // policy applied again and every window shown.
    if (hasVisibleWindows) {
        // The desktop's part of reopening: the visible windows come forward.
        for (QWidget* window : m_windows.all())
            if (window->isVisible()) {
                window->raise();
                window->activateWindow();
            }
        return true;
    }
    applyActivationPolicy(m_defaults, *m_policy);
    for (QWidget* window : m_windows.all()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    return true;
}

void UploaderApp::terminate()
{
    // The check keeps end() from being called on an activity that is no longer active, for
    // instance when terminate() runs twice.
    if (m_activity->isActive())
        m_activity->end();
    model().stopWatching();
    m_defaults.synchronize();
}

void UploaderApp::quit()
{
    terminate();
    // std::_Exit does not flush the C streams, so buffered output would be lost without this.
    std::fflush(stdout);
    std::fflush(stderr);
    // A hook that returns makes quit() return as well, with the settings already written.
    if (m_options.endProcess) {
        m_options.endProcess(0);
        return;
    }
    // No destructors: joining the encode workers could wait for ever on a hung volume.
    std::_Exit(0);
}

} // namespace uploader

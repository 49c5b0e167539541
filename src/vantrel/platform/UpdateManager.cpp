/*
 * Keeps the two update settings in step between the store, the published fields and the update
 * framework. The constructor reads the stored values and starts the framework. After that,
 * assigning a field runs its change callback, which forwards the value to a started updater and
 * then stores it; the setters take the same path by assigning the field.
 */
#include "UpdateManager.h"

#include "UpdaterBackend.h"

#include "shared/ThreadCheck.h"
#include "shared/UserDefaults.h"

#include <QCoreApplication>

#include <cmath>

namespace vantrel {
namespace {

// A number stands; another kind, or a number that is not finite, gives the default.
double storedInterval(const UserDefaults& defaults)
{
    // The range is not checked here: 0 or a negative number stands, and AppcastUpdateChecker
    // raises it to its minimum.
    const auto stored = defaults.number(UpdateManager::checkIntervalKey);
    return stored && std::isfinite(*stored) ? *stored : UpdateManager::defaultCheckInterval;
}

} // namespace

// The application version must be set before this runs, because the backend receives it once,
// here.
UpdateManager::UpdateManager(QObject* parent)
    : UpdateManager(UserDefaults::standard(), makeUpdaterBackend(QCoreApplication::applicationVersion()),
                    parent)
{
}

UpdateManager::UpdateManager(UserDefaults& defaults, std::unique_ptr<UpdaterBackend> framework,
                             QObject* parent)
    : ObservableObject(parent)
    , automaticallyChecksForUpdates(
          this, defaults.exactBool(automaticallyChecksKey).value_or(true),
          [this](const bool& enabled) { automaticChecksDidChange(enabled); })
    , updateCheckInterval(this, storedInterval(defaults),
                          [this](const double& seconds) { checkIntervalDidChange(seconds); })
    , m_defaults(defaults)
    , m_framework(std::move(framework))
    , m_lastCheckInterval(updateCheckInterval)
{
    VANTREL_ASSERT_MAIN_THREAD();
    setUpUpdater();
}

// Defined here because UpdaterBackend is only declared in the header, and unique_ptr needs the
// full type to delete it.
UpdateManager::~UpdateManager() = default;

void UpdateManager::setUpUpdater()
{
    // A true flag implies that m_framework is not null, so the other methods test the flag alone.
    m_hasController = m_framework && m_framework->startUpdaterController();
    if (m_hasController && m_framework->hasUpdater()) {
        m_framework->setAutomaticallyChecksForUpdates(automaticallyChecksForUpdates);
        m_framework->setUpdateCheckInterval(updateCheckInterval);
    }
}

void UpdateManager::setAutomaticallyChecksForUpdates(bool enabled)
{
    automaticallyChecksForUpdates = enabled;
}

void UpdateManager::setUpdateCheckInterval(double seconds)
{
    if (std::isfinite(seconds))
        updateCheckInterval = seconds;
}

void UpdateManager::automaticChecksDidChange(bool enabled)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (m_hasController && m_framework->hasUpdater())
        m_framework->setAutomaticallyChecksForUpdates(enabled);
    m_defaults.setBool(automaticallyChecksKey, enabled);
}

void UpdateManager::checkIntervalDidChange(double seconds)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (!std::isfinite(seconds)) {
        // This assignment runs the callback again with the last finite value: after 7200 and then
        // NaN, the nested call forwards and stores 7200. It goes no deeper, because
        // m_lastCheckInterval only takes finite values.
        updateCheckInterval = m_lastCheckInterval; // neither forwarded nor stored
        return;
    }
    m_lastCheckInterval = seconds;
    if (m_hasController && m_framework->hasUpdater())
        m_framework->setUpdateCheckInterval(seconds);
    m_defaults.setDouble(checkIntervalKey, seconds);
}

void UpdateManager::checkForUpdates()
{
    if (auto* controller = updaterController())
        controller->checkForUpdates();
}

} // namespace vantrel

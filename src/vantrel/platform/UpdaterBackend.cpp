#include "UpdaterBackend.h"

#include "AppcastUpdateChecker.h"
#include "UpdateDialogs.h"

// Set by the build from the cache variable of the same name; empty: no update checks.
#ifndef VANTREL_UPDATE_FEED_URL
#define VANTREL_UPDATE_FEED_URL ""
#endif

namespace vantrel {

std::unique_ptr<UpdaterBackend> makeUpdaterBackend(const QString& currentVersion)
{
    const QString feed = QString::fromUtf8(VANTREL_UPDATE_FEED_URL);
    if (feed.isEmpty())
        return nullptr;
    AppcastUpdateChecker::Settings settings;
    settings.feedUrl = QUrl(feed);
    settings.currentVersion = currentVersion;
    return std::make_unique<AppcastUpdateChecker>(std::move(settings),
                                                  std::make_unique<MessageBoxUpdateDialogs>());
}

} // namespace vantrel

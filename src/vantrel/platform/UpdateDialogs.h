#pragma once

#include "Appcast.h"

#include <QString>

namespace vantrel {

// What the feed checker tells the operator. Injected so tests can watch it. Main thread only.
class UpdateDialogs {
public:
    virtual ~UpdateDialogs() = default;

    // A newer version is listed (every check, automatic or asked for).
    virtual void showUpdateAvailable(const AppcastItem& update, const QString& currentVersion) = 0;
    // The operator asked and the running version is the newest.
    virtual void showUpToDate(const QString& currentVersion) = 0;
    // The operator asked and the feed could not be read.
    virtual void showCheckFailed(const QString& reason) = 0;
};

// The dialogs as non-modal message boxes, their texts plain (never read as markup). The release
// notes open in the browser, and only when the operator asks; nothing is downloaded.
class MessageBoxUpdateDialogs final : public UpdateDialogs {
public:
    void showUpdateAvailable(const AppcastItem& update, const QString& currentVersion) override;
    void showUpToDate(const QString& currentVersion) override;
    void showCheckFailed(const QString& reason) override;
};

} // namespace vantrel

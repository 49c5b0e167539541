#pragma once

#include <QString>

class QWidget;

namespace uploader {

// Shows a modal warning with the platform's one default button. Main thread only.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual void warning(const QString& message, const QString& informativeText) = 0;
};

class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    void warning(const QString& message, const QString& informativeText) override;
};

} // namespace uploader

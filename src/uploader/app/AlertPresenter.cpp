#include "uploader/app/AlertPresenter.h"

#include <QLabel>
#include <QMessageBox>

namespace uploader {

void MessageBoxAlertPresenter::warning(const QString& message, const QString& informativeText)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vantrel Uploader"), message,
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informativeText);
    // The text may hold an error from the system: never read as markup.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace uploader

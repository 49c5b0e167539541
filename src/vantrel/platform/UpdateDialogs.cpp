/*
 * Shows the outcome of an update check in message boxes. Each show method gets a box from makeBox,
 * adds its buttons and calls show(), which returns at once, so the caller does not wait for an
 * answer.
 */
#include "UpdateDialogs.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace vantrel {
namespace {

// One plain-text message: headline and details in the main text, because the box reads its
// informative text as markup and versions come from the network.
QMessageBox* makeBox(QMessageBox::Icon icon, const QString& headline, const QString& details)
{
    auto* box = new QMessageBox(icon, QStringLiteral("Software Update"), headline + QStringLiteral("\n\n") + details);
    // The box has no parent and no pointer to it is kept, so closing it is what frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The default format guesses from the text whether it is markup, so plain text has to be asked
    // for.
    box->setTextFormat(Qt::PlainText);
    box->setModal(false);
    return box;
}

} // namespace

void MessageBoxUpdateDialogs::showUpdateAvailable(const AppcastItem& update, const QString& currentVersion)
{
    // Both values go into one arg call, which replaces the markers in a single pass; a "%2" inside
    // the feed's version text stays as it is.
    auto* box = makeBox(QMessageBox::Information, QStringLiteral("A new version of Vantrel is available!"),
                        QStringLiteral("Vantrel %1 is now available (you have %2).")
                            .arg(update.displayVersion, currentVersion));
    if (update.releaseNotesLink.isValid()) {
        QPushButton* notes = box->addButton(QStringLiteral("Release Notes"), QMessageBox::AcceptRole);
        // The link is copied, because update is a reference that may be gone by the time of the
        // click.
        QObject::connect(notes, &QPushButton::clicked, [link = update.releaseNotesLink] {
            QDesktopServices::openUrl(link);
        });
    }
    box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    box->show();
}

void MessageBoxUpdateDialogs::showUpToDate(const QString& currentVersion)
{
    auto* box = makeBox(QMessageBox::Information, QStringLiteral("You're up to date!"),
                        QStringLiteral("Vantrel %1 is currently the newest version available.").arg(currentVersion));
    box->addButton(QMessageBox::Ok);
    box->show();
}

void MessageBoxUpdateDialogs::showCheckFailed(const QString& reason)
{
    auto* box = makeBox(QMessageBox::Warning, QStringLiteral("Update Error!"),
                        QStringLiteral("An error occurred in retrieving update information. Please try again later."));
    box->setDetailedText(reason);
    box->addButton(QMessageBox::Ok);
    box->show();
}

} // namespace vantrel

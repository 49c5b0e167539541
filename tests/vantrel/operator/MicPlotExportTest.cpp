/*
 * Drives the save dialog opened by MicPlotExport::start as a user would and checks what ends up on
 * disk and on screen. A test either rejects the dialog or goes through accept(), which picks the
 * path and answers the replacement question; a failed write shows as a message box that alerts()
 * finds among the top-level widgets. Those boxes belong to the whole application, so a test that
 * raises one has to close it before another test counts them.
 */
#include "operator/MicPlotExport.h"

#include "support/TestUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <unistd.h>

namespace vantrel {
namespace {

const std::vector<MicPlotRecord> plot{{"cue-1", "Opening", "1", {1, 3}}};

// Only visible boxes count, so one that is closed but not yet deleted is not taken for a new
// alert.
QList<QMessageBox*> alerts()
{
    QList<QMessageBox*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            found << box;
    }
    return found;
}

void closeAlerts()
{
    for (QMessageBox* box : alerts())
        box->close();
    QCoreApplication::processEvents();
}

// Chooses `path` in the dialog and presses its accept button, confirming a replacement.
void accept(QFileDialog* dialog, const QString& path)
{
    // The replacement question runs its own event loop inside the dialog's accept(), so the call
    // below returns only once it is answered. The timer must be running by then: it fires in that
    // inner loop and presses Yes.
    QTimer confirm;
    QObject::connect(&confirm, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    confirm.start(10);
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept"); // what its accept button does
}

// File access as an ordinary user, so a read-only folder refuses writes also to root.
struct OrdinaryUser {
    // setfsuid returns the former id, which the destructor puts back. Under root, file access
    // switches to uid 65534 for this thread alone; for anyone else the call sets the id already in
    // force.
    const uid_t previous = uid_t(setfsuid(geteuid() == 0 ? 65534 : geteuid()));
    ~OrdinaryUser() { setfsuid(previous); }
};

TEST(MicPlotExportTest, SuggestsTodaysNameInASCIIWhateverTheLocale)
{
    // The default locale is shared by the whole process, so it is put back afterwards. Egyptian
    // Arabic has its own digits, which a name formatted by locale would contain.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("ar_EG")));
    EXPECT_EQ(suggestedMicPlotFileName(QDate(2024, 3, 5)), "MicPlot_2024-03-05.pdf");
    QLocale::setDefault(before);
}

TEST(MicPlotExportTest, OpensItsOwnSaveDialogForPDFs)
{
    QPointer<QFileDialog> dialog = MicPlotExport::start(plot, 8, QDate(2024, 3, 5));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "导出 MicPlot");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "导出");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"PDF (*.pdf)"});
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(dialog->selectedFiles()[0]).fileName(), "MicPlot_2024-03-05.pdf");

    dialog->reject(); // cancelled: nothing written, nothing shown
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts().isEmpty());
    // Without a parent to delete it the dialog has to go by itself once closed; the QPointer turns
    // null when it has.
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }));
}

TEST(MicPlotExportTest, WritesThePlotCapturedAtThePress)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("MicPlot.pdf");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older plot");
    old.close();

    accept(MicPlotExport::start(plot, 8), path);
    QCoreApplication::processEvents();

    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("%PDF-"));
    EXPECT_TRUE(alerts().isEmpty());
}

TEST(MicPlotExportTest, LeavesAnExistingFileAsItWasAndSaysSoWhenTheFolderIsReadOnly)
{
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
    const QString folder = dir.filePath("show");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/MicPlot.pdf";
    const QByteArray before = "%PDF-1.4 the plot of last night";
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(before);
    old.close();
    QFile::setPermissions(folder,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // The file stays writable for its owner, so in a run without root only the folder can be what
    // stops the export.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    {
        // The ordinary identity has to last until the alert is up, or the write could still happen
        // as root.
        const OrdinaryUser user;
        QFileDialog* dialog = MicPlotExport::start(plot, 8);
        // The alert waits until the dialog has closed.
        QObject::connect(dialog, &QFileDialog::fileSelected,
                         [] { EXPECT_TRUE(alerts().isEmpty()); });
        accept(dialog, path);
        ASSERT_TRUE(test::waitUntil([] { return !alerts().isEmpty(); }));
    }

    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);
    // Hidden files are listed too, so a temporary file left behind would show.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"MicPlot.pdf"});

    const QList<QMessageBox*> shown = alerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->text(), "无法写入 PDF 文件。");
    ASSERT_EQ(shown[0]->buttons().size(), 1);
    EXPECT_EQ(shown[0]->buttons()[0]->text(), "确定");
    EXPECT_EQ(shown[0]->icon(), QMessageBox::Warning);
    closeAlerts();
}

} // namespace
} // namespace vantrel

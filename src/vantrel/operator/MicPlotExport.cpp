/*
 * Asks for a path and writes the rendered plot there. start() hands the records to an export
 * object owned by the dialog, and the dialog's fileSelected signal calls save(), which renders
 * only then. Closing the dialog deletes both, so the failure alert is queued on the application
 * instead.
 */
#include "MicPlotExport.h"

#include "MicPlotPDF.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

namespace vantrel {
namespace {

void showFailureAlert()
{
    // On the heap without a parent: show() returns at once, and the box deletes itself when
    // closed.
    auto* alert = new QMessageBox(QMessageBox::Warning, QString(), MicPlotExport::failureText,
                                  QMessageBox::NoButton);
    alert->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->show();
}

QString startDirectory()
{
    // When the documents folder does not exist, the dialog starts in the home folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).exists() ? documents : QDir::homePath();
}

} // namespace

QString suggestedMicPlotFileName(const QDate& date)
{
    // 5 March 2024 gives "MicPlot_2024-03-05.pdf".
    return QStringLiteral("MicPlot_") + QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".pdf");
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write counts as a failure; cancelling drops the temporary file and leaves the target
    // untouched.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // The target is replaced only here, and this step can fail too.
    return file.commit();
}

MicPlotExport::MicPlotExport(std::vector<MicPlotRecord> records, qint64 micCount, QObject* parent)
    : QObject(parent)
    , m_records(std::move(records))
    , m_micCount(micCount)
{
}

QFileDialog* MicPlotExport::start(std::vector<MicPlotRecord> records, qint64 micCount,
                                  const QDate& today)
{
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("导出 MicPlot"), startDirectory());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("导出"));
    dialog->selectFile(suggestedMicPlotFileName(today));

    // With the dialog as parent, a cancelled dialog frees the export as well.
    auto* plotExport = new MicPlotExport(std::move(records), micCount, dialog);
    connect(dialog, &QFileDialog::fileSelected, plotExport, &MicPlotExport::save);
    dialog->show();
    return dialog;
}

void MicPlotExport::save(const QString& path)
{
    if (path.isEmpty())
        return;
    // An empty result skips the write and goes straight to the alert.
    const std::optional<QByteArray> bytes = MicPlotPDF::render(m_records, m_micCount);
    if (bytes && writeFileAtomically(path, *bytes))
        return;
    // After the dialog has closed, on the application: the export goes with the dialog.
    QMetaObject::invokeMethod(qApp, &showFailureAlert, Qt::QueuedConnection);
}

} // namespace vantrel

#pragma once

#include "show/mics/MicPlotRecord.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <vector>

class QFileDialog;

namespace vantrel {

// "MicPlot_" + the date as yyyy-MM-dd + ".pdf", in ASCII digits and the Gregorian calendar
// whatever the user's locale.
QString suggestedMicPlotFileName(const QDate& date);

// Replaces the file at `path` with `bytes` through a temporary file beside it, so a failed
// write leaves an existing file as it was. Returns whether the file now holds the bytes.
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

// One export of the mic plot: the records and the mic count as they were when the operator
// pressed the button, a save dialog of its own (not modal, so the window stays usable and a
// second export may run beside it), and on acceptance the PDF written to the chosen file. A
// failed render or write shows "无法写入 PDF 文件。" once the dialog has closed; a successful
// one shows nothing. Main thread only.
class MicPlotExport : public QObject {
    Q_OBJECT
public:
    static inline const QString failureText = QStringLiteral("无法写入 PDF 文件。");

    // Opens the dialog and returns it; the export lives as long as the dialog, which frees
    // itself when it closes.
    static QFileDialog* start(std::vector<MicPlotRecord> records, qint64 micCount,
                              const QDate& today = QDate::currentDate());

    // Renders the captured plot into `path`; the alert is queued when that fails.
    void save(const QString& path);

private:
    MicPlotExport(std::vector<MicPlotRecord> records, qint64 micCount, QObject* parent);

    const std::vector<MicPlotRecord> m_records;
    const qint64 m_micCount;
};

} // namespace vantrel

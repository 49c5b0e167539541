#pragma once

#include "show/mics/MicPlotRecord.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

// The mic plot as a printable document: white text and white mic squares on black A4
// landscape pages, one table row per cue (number, name, mics), a title line with the date and
// the mic count, a header band with the column labels and the page number at each foot.
//
// A pure computation from records to PDF bytes held in memory: it reads and writes no file and
// keeps no state. One unit is one PDF point; positions run from the page's top left corner
// downward. No widgets; any thread (each call builds its own writer).
namespace vantrel::MicPlotPDF {

inline constexpr double pageWidth = 841.89;
inline constexpr double pageHeight = 595.28;
inline constexpr double tableLeft = 32;
inline constexpr double tableRight = pageWidth - 32; // 809.89
inline constexpr double firstRowTop = 96;
inline constexpr double rowLimit = pageHeight - 28; // 567.28
inline constexpr double minimumMicColumn = 26;
inline constexpr double maximumMicColumn = 553.89;

// One table row as printed.
struct Row {
    QString number;           // "#" + the cue number as stored; empty without one
    QString name;             // the cue name as stored; "未命名" when empty
    std::vector<qint64> mics; // within 1...effective mic count, ascending, repeats kept

    bool operator==(const Row&) const = default;
};
using Page = std::vector<Row>;

// The whole document for the records and the mic count (below 1 counts as 1), dated `now`. No
// value when the PDF writer cannot be made.
std::optional<QByteArray> render(const std::vector<MicPlotRecord>& records, qint64 micCount,
                                 const QDateTime& now = QDateTime::currentDateTime());

qint64 effectiveMicCount(qint64 micCount);
std::vector<Row> makeRows(const std::vector<MicPlotRecord>& records, qint64 effectiveCount);

// 17 × the most mics of any row + 9 (one mic when no row has any), within 26...553.89: the
// same on every page.
double micColumnWidth(const std::vector<Row>& rows);
// How many 14-point squares, 3 apart, fit across the mic column: at least 1.
int badgesPerLine(double micW);
// The row's height: its wrapped name or its mic squares, whichever is taller, + 12, at least
// 36.
double measureRow(const QString& name, const std::vector<qint64>& mics, double nameW, double micW);
// Rows in order onto pages from 96 down to 567.28; a row that does not fit opens a new page,
// unless it is the first of its page, which it then overruns. Always at least one page.
std::vector<Page> paginate(const std::vector<Row>& rows, double nameW, double micW);

std::optional<QByteArray> renderPages(const std::vector<Row>& rows, qint64 micCount,
                                      const QDateTime& date);

// The name font and attributes, for measuring and drawing alike.
QFont nameFont();
QColor gridColor();

// The layers of one page, on a painter in page coordinates; each sets what it draws with and
// leaves the painter's state as it found it.
void drawPageHeader(QPainter& painter, qint64 micCount, const QDateTime& date);
void drawTableHeader(QPainter& painter, double micW);
void drawRow(QPainter& painter, const Row& row, double top, double height, double nameW,
             double micW);
void drawNameText(QPainter& painter, const QString& name, const QRectF& rect);
void drawFooter(QPainter& painter, int page, int pageCount);

} // namespace vantrel::MicPlotPDF

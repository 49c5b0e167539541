#include "MicPlotPDF.h"

#include "operator/PdfToUnicode.h"

#include <QBuffer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vantrel::MicPlotPDF {
namespace {

constexpr double headerTop = 68;
constexpr double headerHeight = 28;
constexpr double numberColumnRight = 96;
constexpr double numberLeft = 38;
constexpr double numberWidth = 52;
constexpr double nameLeft = 102;
constexpr double cellInset = 6;
constexpr double badgeSide = 14;
constexpr double badgeStep = 17;
constexpr double minimumRowHeight = 36;
constexpr double emptyBadgeBlock = 16;
constexpr double ruleWidth = 0.8;
constexpr double resolution = 72; // one device unit = one PDF point

// Fonts are sized in points directly: the PDF writer runs at 72 units per inch. The system
// font is the default sans and Noto CJK for Chinese text. The generic names are resolved to a
// face first: in a list of families Qt takes them literally. Noto CJK comes second because its
// Latin digits lose their text in the PDF (a copied "Scene 2" reads "Scene").
QString resolvedFamily(const QString& generic, QFont::StyleHint hint)
{
    QFont font(generic);
    font.setStyleHint(hint);
    return QFontInfo(font).family();
}

QFont pdfFont(const QStringList& families, QFont::StyleHint hint, double points,
              QFont::Weight weight)
{
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(hint);
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QFont sansFont(double points, QFont::Weight weight = QFont::Normal)
{
    static const QStringList families{resolvedFamily("sans-serif", QFont::SansSerif),
                                      QStringLiteral("Noto Sans CJK SC")};
    return pdfFont(families, QFont::SansSerif, points, weight);
}

QFont monospacedFont(double points, QFont::Weight weight)
{
    static const QStringList families{resolvedFamily("monospace", QFont::Monospace),
                                      QStringLiteral("Noto Sans Mono CJK SC")};
    return pdfFont(families, QFont::Monospace, points, weight);
}

// The default sans has digits of one width, which is what the monospaced-digit variant gives.
QFont digitFont(double points)
{
    return sansFont(points);
}

// Measures text as the 72-dpi PDF writer lays it out, whatever the screen's resolution.
QPaintDevice& metricsDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = int(std::lround(resolution / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

QFontMetricsF metrics(const QFont& font)
{
    return QFontMetricsF(font, &metricsDevice());
}

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

// Butt caps and miter joins: the default square caps would run every rule past its ends.
QPen rulePen()
{
    QPen pen(gridColor(), ruleWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

// A single line with the top of its ascent at `top`.
void drawLine(QPainter& painter, const QFont& font, const QColor& color, double left, double top,
              const QString& text)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(left, top + metrics(font).ascent()), text);
}

// A name's text as the layout takes it: a line feed, carriage return or paragraph separator
// ends the line, as in any paragraph text (the layout itself breaks only at U+2028).
QString nameText(QString name)
{
    name.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar breaking : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::ParagraphSeparator)})
        name.replace(breaking, QChar(QChar::LineSeparator));
    return name;
}

// The name wrapped between any two characters at `width`; its lines, laid out from y 0.
void layoutName(QTextLayout& layout, double width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// Qt's PDF writer gives every page a media box of whole points ("842.000000 595.000000");
// the plot's page is A4 exactly. The numbers are written over in place, with as many
// characters, so no object moves and the cross-reference table stays right.
void writeExactMediaBox(QByteArray& pdf, QSize written)
{
    const auto number = [](double value) { return QByteArray::number(value, 'f', 6); };
    const QByteArray from =
        "/MediaBox [0 0 " + number(written.width()) + ' ' + number(written.height()) + ']';
    const QByteArray to = "/MediaBox [0 0 " + number(pageWidth) + ' ' + number(pageHeight) + ']';
    if (from.size() != to.size())
        return;
    for (qsizetype at = pdf.indexOf(from); at >= 0; at = pdf.indexOf(from, at + to.size()))
        pdf.replace(at, from.size(), to);
}

// The fonts Qt picks for `text` in the document's fonts, fallbacks included.
QList<QRawFont> fontsDrawing(const QString& text)
{
    QList<QRawFont> fonts;
    for (const QFont& font : {sansFont(13), monospacedFont(12, QFont::Medium)}) {
        QTextLayout layout(text, font, &metricsDevice());
        layout.beginLayout();
        layout.createLine().setLineWidth(1e9);
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            if (!fonts.contains(run.rawFont()))
                fonts << run.rawFont();
    }
    return fonts;
}

} // namespace

QFont nameFont()
{
    static const QFont font = sansFont(13);
    return font;
}

QColor gridColor()
{
    return white(0.55);
}

qint64 effectiveMicCount(qint64 micCount)
{
    return std::max<qint64>(micCount, 1);
}

std::vector<Row> makeRows(const std::vector<MicPlotRecord>& records, qint64 effectiveCount)
{
    std::vector<Row> rows;
    rows.reserve(records.size());
    for (const MicPlotRecord& record : records) {
        Row row;
        if (record.number && !record.number->isEmpty())
            row.number = u'#' + *record.number;
        row.name = record.name.isEmpty() ? QStringLiteral("未命名") : record.name;
        for (qint64 mic : record.mics) {
            if (mic >= 1 && mic <= effectiveCount)
                row.mics.push_back(mic);
        }
        std::sort(row.mics.begin(), row.mics.end());
        rows.push_back(std::move(row));
    }
    return rows;
}

double micColumnWidth(const std::vector<Row>& rows)
{
    std::size_t most = 0;
    for (const Row& row : rows)
        most = std::max(most, row.mics.size());
    const double n = double(std::max<std::size_t>(most, 1));
    return std::clamp(17 * n + 9, minimumMicColumn, maximumMicColumn);
}

int badgesPerLine(double micW)
{
    return std::max(1, int(std::floor((micW - 2 * cellInset + 3) / badgeStep)));
}

double measureRow(const QString& name, const std::vector<qint64>& mics, double nameW, double micW)
{
    const double textWidth = std::max(1.0, nameW - 2 * cellInset);
    double badgeBlock = emptyBadgeBlock;
    if (!mics.empty()) {
        const double perLine = badgesPerLine(micW);
        const double lines = std::ceil(double(mics.size()) / perLine);
        badgeBlock = lines * badgeSide + (lines - 1) * (badgeStep - badgeSide);
    }

    QTextLayout layout(nameText(name), nameFont(), &metricsDevice());
    layoutName(layout, textWidth);
    const double textHeight = std::ceil(layout.boundingRect().height());

    return std::max(std::max(textHeight, badgeBlock) + 2 * cellInset, minimumRowHeight);
}

std::vector<Page> paginate(const std::vector<Row>& rows, double nameW, double micW)
{
    std::vector<Page> pages(1);
    double top = firstRowTop;
    for (const Row& row : rows) {
        const double height = measureRow(row.name, row.mics, nameW, micW);
        if (top + height > rowLimit && !pages.back().empty()) {
            pages.emplace_back();
            top = firstRowTop;
        }
        pages.back().push_back(row);
        top += height;
    }
    return pages;
}

std::optional<QByteArray> render(const std::vector<MicPlotRecord>& records, qint64 micCount,
                                 const QDateTime& now)
{
    const qint64 count = effectiveMicCount(micCount);
    return renderPages(makeRows(records, count), count, now);
}

std::optional<QByteArray> renderPages(const std::vector<Row>& rows, qint64 micCount,
                                      const QDateTime& date)
{
    const double micW = micColumnWidth(rows);
    const double nameW = tableRight - numberColumnRight - micW;
    const std::vector<Page> pages = paginate(rows, nameW, micW);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QPdfWriter writer(&buffer);
    writer.setResolution(int(resolution));
    writer.setPageSize(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return std::nullopt;
    painter.setRenderHint(QPainter::Antialiasing);
    // The writer's page is A4 in whole points and flips y about its own height; moving the
    // drawing by the difference puts it on the exact page (see writeExactMediaBox).
    painter.translate(0, writer.pageLayout().fullRectPoints().height() - pageHeight);

    const int pageCount = int(pages.size());
    for (int index = 0; index < pageCount; ++index) {
        if (index > 0 && !writer.newPage()) {
            painter.end();
            return std::nullopt;
        }
        // Past every edge, so no rounding of the page box leaves a light seam.
        painter.fillRect(QRectF(-1, -1, pageWidth + 2, pageHeight + 2), Qt::black);
        drawPageHeader(painter, micCount, date);
        drawTableHeader(painter, micW);

        double top = firstRowTop;
        for (const Row& row : pages[std::size_t(index)]) {
            const double height = measureRow(row.name, row.mics, nameW, micW);
            drawRow(painter, row, top, height, nameW, micW);
            top += height;
        }

        // The column rules go over the rows, from the header band down to the last row.
        QPainterPath rules;
        for (double x : {tableLeft, numberColumnRight, tableRight - micW, tableRight}) {
            rules.moveTo(x, headerTop);
            rules.lineTo(x, top);
        }
        painter.strokePath(rules, rulePen());
        drawFooter(painter, index + 1, pageCount);
    }
    if (!painter.end())
        return std::nullopt;
    buffer.close();
    writeExactMediaBox(bytes, writer.pageLayout().fullRectPoints().size());
    // A document whose text layer cannot be mended is still the right page: it is kept.
    QString drawn; // each character once
    QSet<QChar> seen;
    const auto note = [&](const QString& text) {
        for (const QChar c : text)
            if (!seen.contains(c)) {
                seen.insert(c);
                drawn += c;
            }
    };
    note(QStringLiteral("Mic Plot 编号名称话筒数量—… /0123456789-:"));
    for (const Row& row : rows)
        note(row.number + row.name);
    restoreDrawnCharacters(bytes, drawn, fontsDrawing(drawn));
    return bytes;
}

void drawPageHeader(QPainter& painter, qint64 micCount, const QDateTime& date)
{
    painter.save();
    drawLine(painter, sansFont(22, QFont::DemiBold), Qt::white, tableLeft, 22,
             QStringLiteral("Mic Plot"));

    const QString line = QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd HH:mm")) +
                         QStringLiteral("    话筒数量 ") + QString::number(micCount);
    const QFont font = sansFont(12);
    const double width = metrics(font).horizontalAdvance(line);
    drawLine(painter, font, white(0.55), tableRight - width, 28, line);
    painter.restore();
}

void drawTableHeader(QPainter& painter, double micW)
{
    painter.save();
    painter.fillRect(QRectF(tableLeft, headerTop, tableRight - tableLeft, headerHeight),
                     white(0.08));
    painter.setPen(rulePen());
    painter.drawLine(QPointF(tableLeft, headerTop), QPointF(tableRight, headerTop));
    painter.drawLine(QPointF(tableLeft, headerTop + headerHeight),
                     QPointF(tableRight, headerTop + headerHeight));

    const QFont font = sansFont(11, QFont::Medium);
    const double top = 75.5;
    drawLine(painter, font, white(0.7), numberLeft, top, QStringLiteral("编号"));
    drawLine(painter, font, white(0.7), nameLeft, top, QStringLiteral("名称"));
    drawLine(painter, font, white(0.7), tableRight - micW + cellInset, top, QStringLiteral("话筒"));
    painter.restore();
}

void drawRow(QPainter& painter, const Row& row, double top, double height, double nameW,
             double micW)
{
    painter.save();
    const QFont numberFont = monospacedFont(12, QFont::Medium);
    const QString number = metrics(numberFont).elidedText(row.number, Qt::ElideRight, numberWidth);
    drawLine(painter, numberFont, white(0.75), numberLeft, top + cellInset,
             number.isEmpty() ? row.number : number);

    const QRectF nameRect(nameLeft, top + cellInset, std::max(1.0, nameW - 2 * cellInset),
                          std::max(emptyBadgeBlock, height - 2 * cellInset));
    painter.save();
    painter.setClipRect(nameRect);
    drawNameText(painter, row.name, nameRect);
    painter.restore();

    const double micLeft = tableRight - micW;
    painter.save();
    painter.setClipRect(QRectF(micLeft, top, micW, height));
    if (row.mics.empty()) {
        const QFont font = sansFont(13);
        drawLine(painter, font, white(0.28), micLeft + cellInset,
                 top + (height - emptyBadgeBlock) / 2, QStringLiteral("—"));
    } else {
        const int perLine = badgesPerLine(micW);
        for (std::size_t i = 0; i < row.mics.size(); ++i) {
            const int column = int(i % std::size_t(perLine));
            const int line = int(i / std::size_t(perLine));
            const QRectF square(micLeft + cellInset + column * badgeStep,
                                top + cellInset + line * badgeStep, badgeSide, badgeSide);
            painter.fillRect(square, Qt::white);

            const qint64 mic = row.mics[i];
            const QFont font = digitFont(mic < 10 ? 8.12 : 6.72);
            const QFontMetricsF fm = metrics(font);
            const QString digits = QString::number(mic);
            const double left = square.center().x() - fm.horizontalAdvance(digits) / 2;
            const double baseline =
                square.top() + (badgeSide - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(left, baseline), digits);
        }
    }
    painter.restore();

    painter.setPen(rulePen());
    painter.drawLine(QPointF(tableLeft, top + height), QPointF(tableRight, top + height));
    painter.restore();
}

void drawNameText(QPainter& painter, const QString& name, const QRectF& rect)
{
    painter.save();
    QTextLayout layout(nameText(name), nameFont(), painter.device());
    layoutName(layout, rect.width());
    painter.setPen(Qt::white);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

void drawFooter(QPainter& painter, int page, int pageCount)
{
    painter.save();
    const QString text = QString::number(page) + QStringLiteral(" / ") + QString::number(pageCount);
    const QFont font = digitFont(10);
    const double width = metrics(font).horizontalAdvance(text);
    drawLine(painter, font, white(0.4), (pageWidth - width) / 2, pageHeight - 22, text);
    painter.restore();
}

} // namespace vantrel::MicPlotPDF

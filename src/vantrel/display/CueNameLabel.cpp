#include "CueNameLabel.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// The name as the layout sets it: QTextLayout breaks a line at the Unicode line separator
// but not at a line feed, so every line break of the name (LF, CR LF, CR) becomes one.
QString layoutText(const QString& text)
{
    QString laid = text;
    laid.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    laid.replace(u'\r', QChar::LineSeparator);
    laid.replace(u'\n', QChar::LineSeparator);
    return laid;
}

// Lays the text out in lines no wider than `width`; gives the height they take.
double layOut(QTextLayout& layout, double width)
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double leading = QFontMetricsF(layout.font()).leading();
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
    }
    layout.endLayout();
    return y - (layout.lineCount() > 0 ? leading : 0);
}

// Wide enough for any name on its own lines.
constexpr double unbounded = 1e7;

} // namespace

CueNameLabel::CueNameLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
}

int CueNameLabel::longestWordWidth() const
{
    // The places the layout may break at are the script's line-break opportunities (UAX #14):
    // white space in Latin text, between the characters of CJK text.
    const QString laid = layoutText(text());
    const QFontMetricsF metrics(font());
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, laid);
    double widest = 0;
    qsizetype start = 0;
    for (qsizetype end = breaks.toNextBoundary(); end != -1; end = breaks.toNextBoundary()) {
        qsizetype last = end;
        while (last > start && laid.at(last - 1).isSpace())
            --last; // the space a line breaks at hangs past its end
        if (last > start)
            widest = std::max(widest, metrics.horizontalAdvance(laid.mid(start, last - start)));
        start = end;
    }
    return int(std::ceil(widest));
}

int CueNameLabel::oneLineWidth() const
{
    QTextLayout layout(layoutText(text()), font());
    layOut(layout, unbounded);
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return int(std::ceil(widest));
}

int CueNameLabel::lineCount(int width) const
{
    QTextLayout layout(layoutText(text()), font());
    layOut(layout, width);
    return layout.lineCount();
}

QStringList CueNameLabel::lines(int width) const
{
    const QString laid = layoutText(text());
    QTextLayout layout(laid, font());
    layOut(layout, width);
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines << laid.mid(line.textStart(), line.textLength()).trimmed();
    }
    return lines;
}

int CueNameLabel::heightForWidth(int width) const
{
    QTextLayout layout(layoutText(text()), font());
    const double height = layOut(layout, width);
    // A blank name still takes a line's height.
    return int(std::ceil(std::max(height, QFontMetricsF(font()).height())));
}

QSize CueNameLabel::sizeHint() const
{
    const int oneLine = oneLineWidth();
    return {oneLine, heightForWidth(oneLine)};
}

QSize CueNameLabel::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(width(), 1))};
}

void CueNameLabel::paintEvent(QPaintEvent*)
{
    QTextLayout layout(layoutText(text()), font());
    const double height = layOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Centred; given less height than it needs, it shows from its first line, cut below as the
    // window cuts what it has no room for.
    layout.draw(&painter, QPointF(0, std::max(0.0, (this->height() - height) / 2)));
}

} // namespace vantrel

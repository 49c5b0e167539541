#include "CueNameLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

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
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (const QString& word : text().split(QRegularExpression(QStringLiteral("\\s+")),
                                            Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return int(std::ceil(widest));
}

int CueNameLabel::lineCount(int width) const
{
    QTextLayout layout(text(), font());
    layOut(layout, width);
    return layout.lineCount();
}

QStringList CueNameLabel::lines(int width) const
{
    QTextLayout layout(text(), font());
    layOut(layout, width);
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines << text().mid(line.textStart(), line.textLength()).trimmed();
    }
    return lines;
}

int CueNameLabel::heightForWidth(int width) const
{
    QTextLayout layout(text(), font());
    const double height = layOut(layout, width);
    // A blank name still takes a line's height.
    return int(std::ceil(std::max(height, QFontMetricsF(font()).height())));
}

QSize CueNameLabel::sizeHint() const
{
    const int oneLine = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    return {oneLine, heightForWidth(oneLine)};
}

QSize CueNameLabel::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(width(), 1))};
}

void CueNameLabel::paintEvent(QPaintEvent*)
{
    QTextLayout layout(text(), font());
    const double height = layOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    layout.draw(&painter, QPointF(0, (this->height() - height) / 2));
}

} // namespace vantrel

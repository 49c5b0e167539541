#include "uploader/app/LineLimitedText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace uploader {
namespace {

// text ended by "…", cut so that the whole fits width.
QString withEllipsis(const QString& text, const QFont& font, double width)
{
    const QString ellipsis(QChar(0x2026));
    const QFontMetricsF metrics(font);
    const QString cut = metrics.elidedText(
        text, Qt::ElideRight, std::max(0.0, width - metrics.horizontalAdvance(ellipsis)));
    return cut.endsWith(ellipsis) ? cut : cut + ellipsis;
}

// One line of text set in font, unwrapped. Its height takes every font the text falls back on
// (a CJK face is taller than most Latin ones).
struct SetLine {
    std::unique_ptr<QTextLayout> layout;
    double height = 0;
};
SetLine setLine(const QString& text, const QFont& font)
{
    SetLine set{std::make_unique<QTextLayout>(text, font)};
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    set.layout->setTextOption(option);
    set.layout->beginLayout();
    QTextLine line = set.layout->createLine();
    if (line.isValid()) {
        line.setPosition({0, 0});
        // Whole pixels and one more, so a descender drawn past the font's own descent (hinted
        // small sizes do) is not cut off.
        set.height = std::ceil(std::max(line.height(), QFontMetricsF(font).lineSpacing())) + 1;
    }
    set.layout->endLayout();
    return set;
}

} // namespace

QStringList limitedLines(const QString& text, const QFont& font, double width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || maxLines <= 0)
        return lines;
    const double lineWidth = std::max(1.0, width);
    // A line feed ends a line; the layout only breaks at a line separator.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        if (lines.size() == maxLines - 1) {
            // The last line allowed: the rest of its paragraph, cut to the width and ended by
            // "…" when more would follow.
            const QString rest = shown.mid(line.textStart());
            const qsizetype hardBreak = rest.indexOf(QChar::LineSeparator);
            const QString paragraph = (hardBreak < 0 ? rest : rest.left(hardBreak)).trimmed();
            const bool more = line.textStart() + line.textLength() < shown.size();
            lines.append(more ? withEllipsis(paragraph, font, lineWidth) : paragraph);
            break;
        }
        lines.append(shown.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

LineLimitedText::LineLimitedText(int maxLines, QWidget* parent)
    : QWidget(parent)
    , m_maxLines(maxLines)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fitHeight();
}

void LineLimitedText::fitHeight()
{
    // The width comes from the layout; the height follows it (layouts of windows do not ask a
    // child's height for their width).
    const int height = heightForWidth(width());
    if (height != minimumHeight() || height != maximumHeight())
        setFixedHeight(height);
}

void LineLimitedText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void LineLimitedText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    fitHeight();
    update();
}

QStringList LineLimitedText::lines() const
{
    return limitedLines(m_text, font(), width(), m_maxLines);
}

int LineLimitedText::heightForWidth(int width) const
{
    const QStringList lines = limitedLines(m_text, font(), width, m_maxLines);
    if (lines.isEmpty())
        return int(std::ceil(QFontMetricsF(font()).height()));
    double height = 0;
    for (const QString& line : lines)
        height += setLine(line, font()).height;
    return int(std::ceil(height));
}

QSize LineLimitedText::sizeHint() const
{
    return {200, heightForWidth(200)};
}

QSize LineLimitedText::minimumSizeHint() const
{
    return {40, int(std::ceil(QFontMetricsF(font()).height()))};
}

void LineLimitedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    double y = 0;
    for (const QString& line : lines()) {
        const SetLine set = setLine(line, font());
        set.layout->draw(&painter, QPointF(0, y));
        y += set.height;
    }
}

void LineLimitedText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        fitHeight();
    QWidget::changeEvent(event);
}

} // namespace uploader

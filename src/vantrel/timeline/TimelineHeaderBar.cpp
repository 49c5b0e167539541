/*
 * Lays out the timeline's top bar: the title takes the spare width, followed by refresh, two zoom
 * groups and the Follow switch. User actions leave as signals and the bar changes no timeline
 * state itself; the owner pushes title, refresh and Follow values in through the setters. The icon
 * buttons paint a tinted symbol centred in a fixed frame, and the full title is kept apart from
 * the shortened text on the label so that it can be cut again at each new width.
 */
#include "TimelineHeaderBar.h"

#include "timeline/SectionDrawing.h"

#include "ui/Symbols.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vantrel {

SymbolButton::SymbolButton(const QString& symbol, QSize frame, double glyphPoints, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_frame(frame)
    , m_glyphPoints(glyphPoints)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(frame);
}

void SymbolButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolButton::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A symbol drawn at a font size fills about its cap height plus a little.
    const int side = std::max(1, int(std::lround(m_glyphPoints * 1.15)));
    QColor tint = m_tint;
    // Disabled is tested first, so a button disabled while held down shows the fainter tint.
    if (!isEnabled())
        tint = withOpacity(tint, 0.35);
    else if (isDown())
        tint = withOpacity(tint, 0.6);
    const QPixmap glyph = symbolPixmap(m_symbol, QSize(side, side), tint, devicePixelRatioF());
    const QRectF area(QPointF((width() - side) / 2.0, (height() - side) / 2.0), QSizeF(side, side));
    painter.drawPixmap(area.topLeft(), glyph);
}

TimelineHeaderBar::TimelineHeaderBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("headerBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, pinClearance, 4);
    row->setSpacing(10);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("headerTitle"));
    m_title->setTextFormat(Qt::PlainText); // a workspace name is shown as it is
    m_title->setFont(arialFont(12, QFont::Medium));
    m_title->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 191);"));
    // Ignored keeps the text's own width out of the layout. Otherwise a long title would claim
    // room from the buttons, and each shortened text would change the width it was cut for.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setMinimumWidth(0);
    row->addWidget(m_title, 1);
    row->addSpacing(8);

    m_refresh = new SymbolButton(QStringLiteral("arrow.clockwise"), QSize(26, 26), 12, this);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(m_refresh, &QAbstractButton::clicked, this, &TimelineHeaderBar::refreshClicked);
    row->addWidget(m_refresh);
    // The signals are passed as strings, which are matched only at run time: after a rename a
    // stale name still compiles, and the connection fails with a warning.
    row->addWidget(zoomGroup(QStringLiteral("横向缩放"), QStringLiteral("arrow.left.and.right"),
                             SIGNAL(zoomOutHorizontallyClicked()),
                             SIGNAL(zoomInHorizontallyClicked())));
    row->addWidget(zoomGroup(QStringLiteral("纵向缩放"), QStringLiteral("arrow.up.and.down"),
                             SIGNAL(zoomOutVerticallyClicked()),
                             SIGNAL(zoomInVerticallyClicked())));

    m_follow = new SwitchToggle(QStringLiteral("跟随"), QColor(255, 214, 10),
                                SwitchToggle::Geometry{{26, 15}, 6}, this);
    m_follow->setFont(arialFont(12, QFont::Medium));
    m_follow->setObjectName(QStringLiteral("followSwitch"));
    // Set before the connection, so building the bar does not send followToggled.
    m_follow->setChecked(true);
    connect(m_follow, &QAbstractButton::toggled, this, &TimelineHeaderBar::followToggled);
    row->addWidget(m_follow);
}

QWidget* TimelineHeaderBar::zoomGroup(const QString& help, const QString& axisSymbol,
                                      const char* outSignal, const char* inSignal)
{
    auto* group = new QWidget(this);
    group->setToolTip(help);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* zoomOut =
        new SymbolButton(QStringLiteral("minus.magnifyingglass"), QSize(26, 26), 13, group);
    auto* axis = new SymbolButton(axisSymbol, QSize(18, 26), 10, group);
    axis->setTint(whiteAt(0.7));
    // The axis symbol is a button only for its drawing. Mouse events pass through to the group, so
    // it can't be pressed and the group's tooltip still shows over it.
    axis->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* zoomIn =
        new SymbolButton(QStringLiteral("plus.magnifyingglass"), QSize(26, 26), 13, group);
    // The object names are built from the tooltip text, so changing or translating that text also
    // changes the names that findChild looks for.
    zoomOut->setObjectName(help + QStringLiteral("-"));
    zoomIn->setObjectName(help + QStringLiteral("+"));
    connect(zoomOut, SIGNAL(clicked()), this, outSignal);
    connect(zoomIn, SIGNAL(clicked()), this, inSignal);
    layout->addWidget(zoomOut);
    layout->addWidget(axis);
    layout->addWidget(zoomIn);
    return group;
}

void TimelineHeaderBar::setTitle(const QString& title)
{
    if (title == m_fullTitle)
        return;
    // Only the full text is stored and compared; the label may hold a shortened form, which would
    // differ from an unchanged title.
    m_fullTitle = title;
    elideTitle();
}

void TimelineHeaderBar::setRefreshEnabled(bool enabled)
{
    m_refresh->setEnabled(enabled);
}

void TimelineHeaderBar::setFollowing(bool following)
{
    // Without the blocker, a Follow change coming from the state would be sent back as
    // followToggled, as if the user had clicked. The switch still repaints.
    const QSignalBlocker blocker(m_follow);
    m_follow->setChecked(following);
}

void TimelineHeaderBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Cutting starts from the full title each time, so a wider bar brings hidden letters back.
    elideTitle();
}

void TimelineHeaderBar::elideTitle()
{
    const QFontMetricsF metrics(m_title->font());
    // One line at most: line breaks of a workspace name show as spaces.
    QString line = m_fullTitle;
    // A carriage return followed by a line feed becomes two spaces.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_title->setText(metrics.elidedText(line, Qt::ElideRight, std::max(0, m_title->width())));
}

} // namespace vantrel

/*
 * Draws the controls beside the mark tracks and maps a track kind to its label, symbol and state
 * flags. Toggle cells and side columns share drawTrackIcon, so their icons line up in the same
 * column. A toggle cell takes its look from the button's own checked state. The lock button holds
 * no logic: its click is passed on as lockClicked, and the picture changes when the owner calls
 * setLocked with the new state.
 */
#include "TrackSideColumns.h"

#include "timeline/SectionDrawing.h"

#include "timeline/SymbolCache.h"
#include "ui/FontSize.h"
#include "ui/Symbols.h"

#include "shared/Colors.h"

#include <QPainter>

namespace vantrel {
namespace {

constexpr double iconColumn = TimelineState::sideIconColumnWidth;
constexpr double lockColumn = TimelineState::sideLockColumnWidth;

// The track's icon centred in the icon column (padded 2 on its leading edge).
void drawTrackIcon(QPainter& painter, TrackKind kind, bool filled, double height,
                   const QColor& color, qreal dpr)
{
    // With a 34-point icon column the rectangle spans 2 to 34 and its centre is 18, so a 13-wide
    // symbol starts at 18 - 6.5 = 11.5.
    const QRectF column(2, 0, iconColumn - 2, height);
    // The text track has no symbol, so its letter is drawn here and the pixmap lookup below is
    // never reached. The font and pen stay set on the caller's painter.
    if (kind == TrackKind::text) {
        painter.setFont(arialFont(12, QFont::Bold));
        painter.setPen(color);
        painter.drawText(column, Qt::AlignCenter, QStringLiteral("T"));
        return;
    }
    const int side = 13; // an 11-point symbol
    const QPixmap& glyph =
        cachedSymbolPixmap(trackSymbol(kind, filled), QSize(side, side), color, dpr);
    painter.drawPixmap(QPointF(column.center().x() - side / 2.0, (height - side) / 2.0), glyph);
}

// Paints an open or closed lock from `locked`. It is not checkable, so a click emits clicked()
// without changing the picture. It declares no signals or slots of its own and therefore needs no
// Q_OBJECT.
class LockButton : public QAbstractButton {
public:
    explicit LockButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setCheckable(false);
    }
    // Writing this does not repaint; setLocked follows the write with update().
    bool locked = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int side = 12; // a 10-point symbol
        const QColor color = locked ? standardColor(StandardColor::Yellow) : whiteAt(0.7);
        const QPixmap glyph =
            cachedSymbolPixmap(locked ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"),
                               QSize(side, side), color, devicePixelRatioF());
        painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), glyph);
    }
};

} // namespace

QString trackLockLabel(TrackKind kind)
{
    switch (kind) {
    case TrackKind::flag:
        return QStringLiteral("FLAG");
    case TrackKind::text:
        return QStringLiteral("文字");
    case TrackKind::reminder:
        return QStringLiteral("提醒");
    }
    return {};
}

// The text track breaks out of the switch and gets an empty string, which is also what
// TrackToggleButton::symbol() then reports.
QString trackSymbol(TrackKind kind, bool filled)
{
    switch (kind) {
    case TrackKind::flag:
        return filled ? QStringLiteral("flag.fill") : QStringLiteral("flag");
    case TrackKind::reminder:
        return filled ? QStringLiteral("signpost.right.fill") : QStringLiteral("signpost.right");
    case TrackKind::text:
        break;
    }
    return {};
}

// Returns a reference into `state`, so callers can read or assign the flag through it; it must not
// outlive the state. The reminder track's flag is returned after the switch, which gives every
// path a return value.
bool& trackShown(TimelineState& state, TrackKind kind)
{
    switch (kind) {
    case TrackKind::flag:
        return state.showFlagTrack;
    case TrackKind::text:
        return state.showTextTrack;
    case TrackKind::reminder:
        break;
    }
    return state.showSignTrack;
}

bool& trackLocked(TimelineState& state, TrackKind kind)
{
    switch (kind) {
    case TrackKind::flag:
        return state.flagTrackLocked;
    case TrackKind::text:
        return state.textTrackLocked;
    case TrackKind::reminder:
        break;
    }
    return state.signTrackLocked;
}

TrackToggleButton::TrackToggleButton(TrackKind kind, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding); // a third of the block each
    setAccessibleName(kind == TrackKind::reminder ? QStringLiteral("提醒标牌")
                                                  : trackLockLabel(kind));
    // Indexed by the enum's value, so the order must match TrackKind: flag, text, reminder. A new
    // kind needs an entry here.
    static const char* names[] = {"flagToggle", "textToggle", "signToggle"};
    setObjectName(QString::fromLatin1(names[int(kind)]));
}

QString TrackToggleButton::symbol() const
{
    return trackSymbol(m_kind, isChecked());
}

void TrackToggleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isChecked())
        painter.fillRect(rect(), whiteAt(0.22));
    drawTrackIcon(painter, m_kind, isChecked(), height(), Qt::white, devicePixelRatioF());
    drawBottomLine(painter, width(), height(), whiteAt(0.16));
}

TrackSideColumn::TrackSideColumn(TrackKind kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_lock(new LockButton(this))
{
    setObjectName(QStringLiteral("sideColumn"));
    m_lock->setObjectName(QStringLiteral("lockButton"));
    m_lock->setAccessibleName(trackLockLabel(kind));
    connect(m_lock, &QAbstractButton::clicked, this, &TrackSideColumn::lockClicked);
    // The button already starts unlocked, but its tooltip is still empty, so this first call gets
    // past the early return in setLocked and sets the help text.
    setLocked(false);
}

void TrackSideColumn::setLocked(bool locked)
{
    // The cast holds because the constructor is where m_lock is set, and it creates a LockButton.
    auto* lock = static_cast<LockButton*>(m_lock);
    if (lock->locked == locked && !lock->toolTip().isEmpty())
        return;
    lock->locked = locked;
    lock->setToolTip(locked ? QStringLiteral("解锁位置") : QStringLiteral("锁定位置"));
    lock->update();
}

void TrackSideColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The lock column answers clicks over its whole height.
    m_lock->setGeometry(QRectF(iconColumn, 0, lockColumn, height()).toAlignedRect());
}

void TrackSideColumn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), whiteAt(0.06));
    // The icon here is drawn filled whatever the track's state; the toggle cell is what shows
    // whether the track is visible.
    drawTrackIcon(painter, m_kind, true, height(), whiteAt(0.9), devicePixelRatioF());
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), whiteAt(0.2));
    drawTopLine(painter, width(), whiteAt(0.2));
}

} // namespace vantrel

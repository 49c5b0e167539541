/*
 * Shows the flag and text marks on the time axis and turns mouse input on them into edits, inside
 * rows that add a side column with a lock. Each layout pass enters at TrackSection::showPass(),
 * which hands it to a MarkTrackContent, where it is kept for painting, hit testing and turning
 * clicks into times. Presses, drags and menus change the shared TimelineState through the editing
 * functions, and stateChanged() tells the owner. For the reminder kind, the section draws the line
 * and the playhead marker in an overlay above its content.
 */
#include "MarkTrack.h"

#include "timeline/SectionDrawing.h"
#include "timeline/TextMarkDrawing.h"
#include "timeline/TimelineGestures.h"
#include "timeline/TimelineMarkEditing.h"
#include "timeline/TimelineMarkStore.h"

#include "timeline/SymbolCache.h"
#include "ui/Symbols.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// Used by both markAt() and paintEvent(), so that the clickable box and the drawn symbol stay
// together.
constexpr double flagBox = 22;
constexpr double trackHeight = TimelineState::flagTrackHeight;

// The pointer leads into the vector itself, so it holds only until the list is changed; null when
// no mark has the id.
template <typename Mark> const Mark* markWithId(const std::vector<Mark>& marks, const QUuid& id)
{
    const auto it =
        std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.id == id; });
    return it == marks.end() ? nullptr : &*it;
}

QColor flagColor(const TimelineFlagMark& mark)
{
    return QColor::fromRgbF(
        float(drawing::bounded(mark.red, 0, 1, 0)), float(drawing::bounded(mark.green, 0, 1, 0)),
        float(drawing::bounded(mark.blue, 0, 1, 0)), float(drawing::bounded(mark.alpha, 0, 1, 0)));
}

} // namespace

MarkTrackContent::MarkTrackContent(TrackKind kind, TimelineState& state, TimelineMarkStore& store,
                                   QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_state(state)
    , m_store(store)
{
    setObjectName(QStringLiteral("marks"));
    // Promises Qt that every paint covers its whole area. paintEvent() keeps this by filling with
    // black first; without that fill, old pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MarkTrackContent::showPass(const LayoutPass& pass)
{
    const bool flags = m_kind == TrackKind::flag;
    // Compared by value with the copies taken at the last pass, so a mark that was moved or
    // recoloured counts as a change just as an added one does.
    const bool sameMarks = flags ? m_state.timelineFlags == m_drawnFlags
                                 : m_state.timelineTexts == m_drawnTexts;
    // Must be worked out before the members below are overwritten, as it compares the new pass
    // with the last. The axis origin is left out on purpose: when only the origin differs, the
    // drawn marks can be shifted instead of painted again.
    const bool sameLayout = sameMarks && pass.rowHeaderWidth == m_pass.rowHeaderWidth &&
                            pass.stripWidth == m_pass.stripWidth &&
                            m_state.pixelsPerSecond == m_pixelsPerSecond &&
                            trackLocked(m_state, m_kind) == m_locked;
    m_pass = pass;
    m_pixelsPerSecond = m_state.pixelsPerSecond;
    m_locked = trackLocked(m_state, m_kind);
    if (flags)
        m_drawnFlags = m_state.timelineFlags;
    else
        m_drawnTexts = m_state.timelineTexts;
    // The playhead marker has a place of its own in the strip, so its band is handed over apart
    // from the marks. A marker at 100.5 covers 98.5 to 102.5, which is widened to the whole points
    // 98 to 103.
    QRegion marker;
    if (pass.stripMarkerX)
        marker = QRectF(*pass.stripMarkerX - 2, 0, 4, height()).toAlignedRect();
    m_scroll.showPass(*this, sameLayout, pass.originX, {marker, {}});
}

bool MarkTrackContent::textMarkOutOfSight(const TimelineTextMark& mark, double x) const
{
    // The text is measured only for marks that begin at −80 or further left; nearer ones count as
    // in sight unmeasured. At x = −100 a mark 150 wide still reaches into the track, while one 90
    // wide ends at −10 and is skipped.
    if (x >= width() + 8)
        return true;
    return x <= -80 && x + textMarkSize(mark, trackHeight).width() <= 0;
}

double MarkTrackContent::xOfTime(double seconds) const
{
    // Taking off the side columns' width turns the pass's x into one counted from this widget's
    // left edge.
    return drawing::boundedCoordinate(m_pass.xOfTime(seconds, m_state.pixelsPerSecond) -
                                      TimelineState::sideColumnsWidth);
}

std::optional<QUuid> MarkTrackContent::markAt(QPointF point) const
{
    const double w = width();
    if (m_kind == TrackKind::flag) {
        const auto& flags = m_state.timelineFlags;
        // Searched backwards because paintEvent() draws forwards: the last mark in the list lies
        // on top and must be hit first.
        for (auto it = flags.rbegin(); it != flags.rend(); ++it) {
            const double x = xOfTime(it->time);
            // The box runs from x − 4 to x + 18, so at x = −24 it ends at −6 and at w + 8 it
            // begins at w + 4: neither shows. paintEvent() uses the same limits, so a flag that is
            // not drawn cannot be hit.
            if (x <= -24 || x >= w + 8)
                continue;
            if (QRectF(x - 4, 7, flagBox, flagBox).contains(point))
                return it->id;
        }
        return std::nullopt;
    }
    const auto& texts = m_state.timelineTexts;
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        const double x = xOfTime(it->time);
        if (textMarkOutOfSight(*it, x))
            continue;
        if (QRectF(QPointF(x, 0), textMarkSize(*it, trackHeight)).contains(point))
            return it->id;
    }
    return std::nullopt;
}

void MarkTrackContent::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The section's band over black, painted here so the marks can scroll.
    painter.fillRect(event->rect(), Qt::black);
    painter.fillRect(event->rect(), whiteAt(0.05));
    const double w = width();
    if (m_kind == TrackKind::flag) {
        // Only the flags fade; the opacity is set back to 1 before the top line and the marker are
        // drawn.
        painter.setOpacity(m_state.flagTrackLocked ? 0.9 : 1.0);
        const int side = 16; // a 14-point symbol in its 22-point box
        for (const TimelineFlagMark& mark : m_state.timelineFlags) {
            const double x = xOfTime(mark.time);
            if (x <= -24 || x >= w + 8)
                continue;
            const QPixmap& glyph =
                cachedSymbolPixmap(QStringLiteral("flag.fill"), QSize(side, side), flagColor(mark),
                                   devicePixelRatioF());
            // Centres the symbol in the box markAt() tests: the inset is (22 − 16) / 2 = 3, so a
            // flag at x = 50 is drawn at (49, 10) in a box that starts at (46, 7).
            painter.drawPixmap(QPointF(x - 4 + (flagBox - side) / 2, 7 + (flagBox - side) / 2),
                               glyph);
        }
        painter.setOpacity(1);
    } else {
        painter.setRenderHint(QPainter::TextAntialiasing);
        for (const TimelineTextMark& mark : m_state.timelineTexts) {
            const double x = xOfTime(mark.time);
            if (textMarkOutOfSight(mark, x))
                continue;
            paintTextMark(painter, mark, x, height());
        }
    }
    // Drawn last, so that the line and the playhead marker lie over the marks.
    drawTopLine(painter, w, whiteAt(0.2));
    drawPlayheadMarker(painter, m_pass.stripMarkerX, height());
}

double MarkTrackContent::markTime(const QUuid& id) const
{
    if (m_kind == TrackKind::flag) {
        const auto* mark = markWithId(m_state.timelineFlags, id);
        // An id that is no longer in the list gives time 0.
        return mark ? mark->time : 0;
    }
    const auto* mark = markWithId(m_state.timelineTexts, id);
    return mark ? mark->time : 0;
}

void MarkTrackContent::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press on the empty band leaves this empty, which makes the moves and the release that
    // follow do nothing.
    m_press.reset();
    if (const std::optional<QUuid> id = markAt(event->position())) {
        // The start time is taken at every press, so a drag never jumps from an older one.
        // The pressed track keeps the pointer until release (Qt's implicit grab), also when the
        // mark is culled under it.
        m_press = Press{*id, markTime(*id), event->globalPosition().x(), false};
    }
}

void MarkTrackContent::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_press)
        return;
    // Measured from the press and not from the last move, so each call passes on the whole travel
    // and skipped move events cost nothing.
    const double dx = event->globalPosition().x() - m_press->startX;
    // Less than 2 points of travel still counts as a click. Once the drag has begun the threshold
    // no longer applies: a mark pulled 5 points away can be brought back to 1.
    if (!m_press->dragging && std::abs(dx) < 2)
        return;
    m_press->dragging = true;
    if (m_kind == TrackKind::flag)
        flagDragChanged(m_state, m_press->id, m_press->startTime, dx);
    else
        textDragChanged(m_state, m_press->id, m_press->startTime, dx);
    update();
}

void MarkTrackContent::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_press)
        return;
    // The press is cleared before the handlers run, so the gesture is already over whatever they
    // set off.
    const Press press = *std::exchange(m_press, std::nullopt);
    if (press.dragging) {
        if (m_kind == TrackKind::flag)
            flagDragEnded(m_state, m_store);
        else
            textDragEnded(m_state, m_store);
        emit stateChanged();
        return;
    }
    openEditor(press.id);
}

void MarkTrackContent::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a mark is ignored, since the release of its first click has already opened
    // the editor. m_press is empty by now, so the second release opens nothing either.
    if (event->button() != Qt::LeftButton || markAt(event->position()))
        return;
    const double t = trackTapTime(event->position().x(), width(), m_pass.originX,
                                  m_pass.rowHeaderWidth, m_state.pixelsPerSecond);
    if (m_kind == TrackKind::flag)
        requestNewFlag(m_state, m_store, t);
    else
        requestNewText(m_state, m_store, t);
    emit stateChanged();
}

void MarkTrackContent::openEditor(const QUuid& id)
{
    // The mark is looked up afresh, because it may have been removed while its menu was open.
    // stateChanged() is emitted even when it is not found.
    if (m_kind == TrackKind::flag) {
        if (const auto* mark = markWithId(m_state.timelineFlags, id))
            editFlag(m_state, *mark);
    } else if (const auto* mark = markWithId(m_state.timelineTexts, id)) {
        editText(m_state, *mark);
    }
    emit stateChanged();
}

QMenu* MarkTrackContent::markMenu(const QUuid& id)
{
    // popup() returns at once, so the menu has to live on the heap and delete itself on closing.
    // Its actions capture the id and not a pointer to the mark, as the list may change in the
    // meantime.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("设置…")), &QAction::triggered, this,
            [this, id] { openEditor(id); });
    connect(menu->addAction(QStringLiteral("删除")), &QAction::triggered, this, [this, id] {
        if (m_kind == TrackKind::flag)
            deleteFlag(m_state, m_store, id);
        else
            deleteText(m_state, m_store, id);
        emit stateChanged();
    });
    return menu;
}

void MarkTrackContent::contextMenuEvent(QContextMenuEvent* event)
{
    if (const std::optional<QUuid> id = markAt(event->pos()))
        markMenu(*id)->popup(event->globalPos());
}

// The reminder track's band, top line and playhead marker, over whatever content it holds.
class TrackSection::Overlay : public QWidget {
public:
    Overlay(TimelineState& state, QWidget* parent)
        : QWidget(parent)
        , m_state(state)
    {
        // The overlay covers the whole content, so without this it would keep every click from the
        // badges beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    LayoutPass pass;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_state.signTrackLocked ? 0.85 : 1.0);
        drawTopLine(painter, width(), whiteAt(0.2));
        drawPlayheadMarker(painter, pass.stripMarkerX, height());
    }

private:
    TimelineState& m_state;
};

TrackSection::TrackSection(TrackKind kind, TimelineState& state, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_state(state)
    , m_side(new TrackSideColumn(kind, this))
    , m_content(new QWidget(this))
{
    // Indexed by the numeric value of TrackKind, so the order here must follow the enum.
    static const char* names[] = {"flagTrack", "textTrack", "reminderTrack"};
    setObjectName(QString::fromLatin1(names[int(kind)]));
    connect(m_side, &TrackSideColumn::lockClicked, this, [this] {
        // A reference into the state: flipping it changes the state itself. The side column's icon
        // follows at the next showPass().
        bool& locked = trackLocked(m_state, m_kind);
        locked = !locked;
        emit stateChanged();
    });
    if (kind == TrackKind::reminder) {
        m_overlay = new Overlay(state, this);
        m_overlay->raise();
    }
}

void TrackSection::setContent(QWidget* content)
{
    // Setting the same widget again must stop here, or the delete below would destroy the widget
    // about to be used.
    if (content == m_content)
        return;
    // The section owns its content: the old widget and its children are gone after this, so the
    // owner must not keep pointers to them.
    delete m_content;
    m_content = content;
    m_content->setParent(this);
    // Qt hides a widget when it gets a new parent, and puts it above its siblings; hence show()
    // here and raise() for the overlay below.
    m_content->show();
    if (m_overlay)
        m_overlay->raise();
    // The new content has no geometry yet, so the layout is run by hand; the null event means that
    // the size has not changed.
    resizeEvent(nullptr);
}

void TrackSection::paintEvent(QPaintEvent*)
{
    // The band lies under whatever content the owner set: contents draw only their marks.
    QPainter painter(this);
    if (m_kind == TrackKind::reminder && m_state.signTrackLocked)
        painter.setOpacity(0.85);
    painter.fillRect(m_content->geometry(), whiteAt(0.05));
}

void TrackSection::resizeEvent(QResizeEvent* event)
{
    if (event)
        QWidget::resizeEvent(event);
    const double side = TimelineState::sideColumnsWidth;
    m_side->setGeometry(QRectF(0, 0, side, height()).toAlignedRect());
    // A section narrower than the side column gives the content a width of 0 instead of a negative
    // one.
    const QRect content = QRectF(side, 0, std::max(0.0, width() - side), height()).toAlignedRect();
    m_content->setGeometry(content);
    if (m_overlay)
        m_overlay->setGeometry(content);
}

void TrackSection::showPass(const LayoutPass& pass)
{
    const bool locked = trackLocked(m_state, m_kind);
    if (locked != std::exchange(m_locked, locked))
        update(); // a locked reminder track fades band, content and marker
    m_side->setLocked(locked);
    // Other kinds of content get no pass from here; their owner has to supply it.
    if (auto* marks = qobject_cast<MarkTrackContent*>(m_content))
        marks->showPass(pass);
    if (m_overlay) {
        // When the marker has moved, both its old and its new strip are repainted: one to erase
        // it, one to draw it. This has to happen before the overlay's pass is replaced, since that
        // still holds the old position.
        for (const std::optional<double>& x : {m_overlay->pass.stripMarkerX, pass.stripMarkerX}) {
            if (x && pass.stripMarkerX != m_overlay->pass.stripMarkerX)
                m_overlay->update(QRectF(*x - 2, 0, 4, m_overlay->height()).toAlignedRect());
        }
        m_overlay->pass = pass;
    }
}

} // namespace vantrel

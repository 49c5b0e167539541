/*
 * Turns a list of row faces into child widgets: a cue that stays keeps its widget, a new id gets
 * one, and the widget of an id that is gone is deleted. The layout holds the order and the hash
 * the lookup by id, so setRows must leave both with the same widgets. The outline is painted in
 * the margin left free around the rows.
 */
#include "RunningCueStack.h"

#include "cueviews/DrawingRules.h"

#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

namespace vantrel {

RunningCueStack::RunningCueStack(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("runningCueStack"));
    // The outline lies on the edge; the rows sit inside it.
    m_layout->setContentsMargins(1, 1, 1, 1);
    m_layout->setSpacing(0);
    hide();
}

void RunningCueStack::setRows(const std::vector<RunningCueRowFace>& faces, const QColor& outline)
{
    QSet<QString> listed;
    QList<RunningCueRow*> ordered;
    for (const RunningCueRowFace& face : faces) {
        const QString& id = face.texts.id;
        if (listed.contains(id))
            continue; // a cue listed twice shows once
        listed.insert(id);
        // A new id puts a null pointer in the hash; the reference lets the next lines fill that
        // same entry.
        RunningCueRow*& row = m_rows[id];
        if (!row)
            row = new RunningCueRow(this);
        row->setFace(face);
        ordered << row;
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_rows.erase(it);
    }
    // Deleted rows have already left the layout, as Qt drops a destroyed widget from it, so a
    // plain removal compares equal and skips the rebuild.
    if (ordered != rows()) {
        for (RunningCueRow* row : ordered)
            m_layout->removeWidget(row);
        for (RunningCueRow* row : ordered) {
            m_layout->addWidget(row);
            row->show();
        }
    }
    if (m_outline != outline) {
        m_outline = outline;
        update();
    }
    setVisible(!ordered.isEmpty());
}

QList<RunningCueRow*> RunningCueStack::rows() const
{
    QList<RunningCueRow*> list;
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto* row = qobject_cast<RunningCueRow*>(m_layout->itemAt(i)->widget()))
            list << row;
    return list;
}

void RunningCueStack::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(drawing::strokePen(m_outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace vantrel

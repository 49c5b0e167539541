#pragma once

#include "RunningCueRow.h"

#include <QHash>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace vantrel {

// The rows of the running cues after the first, in list order, inside a 1-point outline. Each
// row is a widget kept by its cue's id while the list changes; every row but the last carries a
// separator. Hidden, taking no height, while there is no row. Main thread only.
class RunningCueStack : public QWidget {
    Q_OBJECT
public:
    explicit RunningCueStack(QWidget* parent = nullptr);

    // The rows' faces in order; `outline` is the outline's colour.
    void setRows(const std::vector<RunningCueRowFace>& faces, const QColor& outline);

    QList<RunningCueRow*> rows() const; // in list order
    RunningCueRow* row(const QString& id) const { return m_rows.value(id); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QHash<QString, RunningCueRow*> m_rows;
    QColor m_outline;
};

} // namespace vantrel

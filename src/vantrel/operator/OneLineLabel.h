#pragma once

#include <QColor>
#include <QWidget>

namespace vantrel {

// Plain text on one line, cut with "…" at the end when the width runs short. Text from QLab or
// from files is never read as markup. Main thread only.
class OneLineLabel : public QWidget {
    Q_OBJECT
public:
    OneLineLabel(const QString& text, const QColor& color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // What shows at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};

} // namespace vantrel

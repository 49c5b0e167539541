#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace vantrel {

// The show's mic count, "话筒数量 N", with a − and a + button that each ask for one step
// (stepRequested −1 or +1); − stops at 1 and + at 32. There is no text field, and the wheel,
// the keys and focus do nothing here: lowering the count deletes every assignment above it,
// so only a deliberate click may change it. Main thread only.
class MicCountStepper : public QWidget {
    Q_OBJECT
public:
    explicit MicCountStepper(QWidget* parent = nullptr);

    static constexpr qint64 minimum = 1;
    static constexpr qint64 maximum = 32;

    void setValue(qint64 value);
    qint64 value() const { return m_value; }

    QLabel* label() const { return m_label; }
    QToolButton* decrementButton() const { return m_decrement; }
    QToolButton* incrementButton() const { return m_increment; }

signals:
    void stepRequested(int delta);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    qint64 m_value = -1;
    QLabel* m_label;
    QToolButton* m_decrement;
    QToolButton* m_increment;
};

} // namespace vantrel

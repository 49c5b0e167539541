/*
 * Shows a count and turns button clicks into step requests, without changing the count itself. A
 * click only emits stepRequested; the number on screen moves through setValue(), which also
 * switches the two buttons on or off at the ends of the range.
 */
#include "MicCountStepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QWheelEvent>

namespace vantrel {
namespace {

QToolButton* stepButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    // Holding a button down gives one step on release, not a run of them.
    button->setAutoRepeat(false);
    button->setFixedSize(24, 22);
    return button;
}

} // namespace

MicCountStepper::MicCountStepper(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_decrement(stepButton(QStringLiteral("−"), QStringLiteral("减少话筒数量"), this))
    , m_increment(stepButton(QStringLiteral("+"), QStringLiteral("增加话筒数量"), this))
{
    setFocusPolicy(Qt::NoFocus);
    m_label->setTextFormat(Qt::PlainText);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(palette);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(1);
    buttons->addWidget(m_decrement);
    buttons->addWidget(m_increment);
    layout->addLayout(buttons);

    connect(m_decrement, &QToolButton::clicked, this, [this] { emit stepRequested(-1); });
    connect(m_increment, &QToolButton::clicked, this, [this] { emit stepRequested(+1); });
    // m_value starts at -1, so this call gets past the equality check and fills in the label and
    // the button states.
    setValue(minimum);
}

void MicCountStepper::setValue(qint64 value)
{
    if (value == m_value)
        return;
    m_value = value;
    m_label->setText(QStringLiteral("话筒数量 ") + QString::number(value));
    // The value is not clamped: 40 would be shown as given, with + off and − on.
    m_decrement->setEnabled(value > minimum);
    m_increment->setEnabled(value < maximum);
}

void MicCountStepper::wheelEvent(QWheelEvent* event)
{
    event->accept(); // a stray scroll over the count changes nothing, here or around it
}

} // namespace vantrel

/*
 * Provides the parts of a settings row: a slider and a pull-down that leave the wheel alone
 * without focus, the conversion between slider ticks and values, a row of exclusive buttons and a
 * colour swatch. In the last two, setCurrentIndex and setColour show a value silently, while
 * picked and colourChosen report a choice. A chosen colour is not shown until the owner hands it
 * back through setColour.
 */
#include "SettingControls.h"

#include "cueviews/DrawingRules.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace vantrel {

QuietSlider::QuietSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    // StrongFocus takes focus by Tab and click but not by wheel. With wheel focus, the wheel
    // itself would give focus and defeat the test in wheelEvent.
    setFocusPolicy(Qt::StrongFocus);
}

void QuietSlider::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore(); // the scroll area behind takes it
        return;
    }
    QSlider::wheelEvent(event);
}

QuietComboBox::QuietComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // Leaves out wheel focus for the same reason as QuietSlider.
    setFocusPolicy(Qt::StrongFocus);
}

void QuietComboBox::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

namespace {

// The decimals of a step: 1 → 0, 0.5 → 1, 0.01 → 2 (at most 6).
int decimalsOf(double step)
{
    // 0.25 goes to 2.5 and then 25, so 2 decimals. The tolerance absorbs binary rounding errors,
    // and the cap ends the loop for steps such as 1/3 that do not become whole.
    int decimals = 0;
    double scaled = step;
    while (decimals < 6 && std::abs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, scaled)) {
        scaled *= 10;
        ++decimals;
    }
    return decimals;
}

} // namespace

int SliderSteps::tickCount() const
{
    return ticks(range.max);
}

int SliderSteps::ticks(double value) const
{
    // Written as a negation so that a NaN step is refused along with 0 and negative ones.
    if (!(range.step > 0))
        return 0;
    // Rounded because a quotient just under 2 would otherwise be cut to 1. The value is not
    // clamped: 0.03 with a minimum of 0.05 and a step of 0.01 gives -2.
    return drawing::saturatingCast<int>(std::round((value - range.min) / range.step));
}

double SliderSteps::value(int ticks) const
{
    // 0.05 + 0.01 comes out slightly above 0.06; times 100 it rounds to 6, and 6 / 100 is the
    // plain 0.06. Only the step's decimals count, so the minimum should have no more of them.
    const double raw = range.min + double(ticks) * range.step;
    const double scale = std::pow(10.0, decimalsOf(range.step));
    return std::round(raw * scale) / scale;
}

SegmentedPicker::SegmentedPicker(int count, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        // The position serves as the button's id, so checkedId() is the current index, or -1 when
        // none is checked.
        m_group->addButton(button, i);
        layout->addWidget(button, 1);
    }
    // idClicked follows clicks and not setChecked, which keeps setCurrentIndex silent.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::picked);
}

int SegmentedPicker::count() const
{
    return int(m_group->buttons().size());
}

QPushButton* SegmentedPicker::segment(int index) const
{
    // Null for an index without a button.
    return qobject_cast<QPushButton*>(m_group->button(index));
}

int SegmentedPicker::currentIndex() const
{
    return m_group->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    if (index == currentIndex())
        return;
    if (index < 0) {
        // An exclusive group keeps one button checked; lift it for a moment to clear.
        m_group->setExclusive(false);
        if (auto* checked = m_group->checkedButton())
            checked->setChecked(false);
        m_group->setExclusive(true);
        return;
    }
    // An index past the last segment finds no button and leaves the choice as it was.
    if (auto* button = m_group->button(index))
        button->setChecked(true);
}

ColourWell::ColourWell(QWidget* parent)
    : QPushButton(parent)
{
    setFixedSize(44, 24);
    setIconSize(QSize(32, 14));
    connect(this, &QPushButton::clicked, this, &ColourWell::openDialog);
}

void ColourWell::setColour(const QColor& colour)
{
    // The icon test lets the first call draw a swatch even if the colour equals the initial
    // m_colour.
    if (colour == m_colour && !icon().isNull())
        return;
    m_colour = colour;
    // A checkerboard under the colour, so opacity shows.
    QPixmap swatch(iconSize() * devicePixelRatioF());
    // Lets the painting below use logical units: at a ratio of 2 the pixmap has 64 by 28 pixels
    // but is addressed as 32 by 14.
    swatch.setDevicePixelRatio(devicePixelRatioF());
    swatch.fill(Qt::white);
    QPainter painter(&swatch);
    const QSizeF size = iconSize();
    // Squares of 7 make two rows; the fifth column starts at 28 and is cut off at 32.
    for (int y = 0; y < size.height(); y += 7)
        for (int x = 0; x < size.width(); x += 7)
            if (((x + y) / 7) % 2)
                painter.fillRect(QRectF(x, y, 7, 7), QColor(200, 200, 200));
    painter.fillRect(QRectF(QPointF(0, 0), size), colour);
    painter.setPen(QColor(0, 0, 0, 80));
    // The half-unit offset puts the one-wide line on whole units inside the swatch.
    painter.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    painter.end();
    setIcon(QIcon(swatch));
}

void ColourWell::choose(const QColor& colour)
{
    if (!colour.isValid())
        return;
    emit colourChosen(colour);
}

void ColourWell::openDialog()
{
    auto* dialog = new QColorDialog(m_colour, window());
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // colorSelected comes only when the dialog is accepted, so cancelling reports nothing. With
    // this as receiver, the connection ends if the swatch is destroyed first.
    connect(dialog, &QColorDialog::colorSelected, this, &ColourWell::choose);
    dialog->open();
}

} // namespace vantrel

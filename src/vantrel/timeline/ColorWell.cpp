/*
 * Paints a rounded swatch of the stored colour and, when clicked, opens a colour dialog that
 * starts from it. A picked colour is stored, repainted and then emitted; setColor() alone emits
 * nothing. The stored doubles become a QColor only for painting and for the dialog's start.
 */
#include "ColorWell.h"

#include "cueviews/DrawingRules.h"

#include <QColorDialog>
#include <QPainter>

namespace vantrel {
namespace {

QColor toQColor(const SRGBComponents& c)
{
    return QColor::fromRgbF(float(drawing::bounded(c.red, 0, 1, 0)),
                            float(drawing::bounded(c.green, 0, 1, 0)),
                            float(drawing::bounded(c.blue, 0, 1, 0)), 1.0f);
}

} // namespace

ColorWell::ColorWell(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("colorWell"));
    connect(this, &QAbstractButton::clicked, this, &ColorWell::openDialog);
}

void ColorWell::setColor(const SRGBComponents& color)
{
    m_color = color;
    update();
}

void ColorWell::openDialog()
{
    // The dialog deletes itself on closing, which clears the QPointer, so the next click builds
    // one from the colour then current. While it is open, setColor() does not reach it.
    if (!m_dialog) {
        m_dialog = new QColorDialog(toQColor(m_color), this);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        m_dialog->setWindowModality(Qt::WindowModal);
        connect(m_dialog, &QColorDialog::colorSelected, this, [this](const QColor& picked) {
            SRGBComponents color = sRGBComponents(picked);
            color.alpha = 1;
            setColor(color);
            emit colorPicked(color);
        });
    }
    m_dialog->open();
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
    painter.setBrush(toQColor(m_color));
    painter.drawRoundedRect(area, 4, 4);
}

} // namespace vantrel

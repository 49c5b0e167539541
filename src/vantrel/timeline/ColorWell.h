#pragma once

#include "shared/Colors.h"

#include <QAbstractButton>
#include <QPointer>

#include <QColorDialog>

namespace vantrel {

// A colour swatch button that opens a colour dialog without an opacity control (window-modal,
// not blocking). The colour stays four doubles as the marks keep them: only a picked colour
// replaces it, opaque. Takes no focus.
class ColorWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColorWell(QWidget* parent = nullptr);

    const SRGBComponents& color() const { return m_color; }
    void setColor(const SRGBComponents& color);
    QColorDialog* dialog() const { return m_dialog; }

    QSize sizeHint() const override { return {44, 22}; }

signals:
    void colorPicked(const SRGBComponents& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();

    SRGBComponents m_color;
    QPointer<QColorDialog> m_dialog;
};

} // namespace vantrel

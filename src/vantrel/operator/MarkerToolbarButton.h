#pragma once

#include <QAbstractButton>
#include <QColor>

namespace vantrel {

// A location-memory toolbar button, 100 × 34: an 18-point symbol and a 14-point semibold
// title in white, centred on a square fill the owner sets (its enabled look). Main thread only.
class MarkerToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    MarkerToolbarButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    static constexpr QSize fixedSize{100, 34};
    QSize sizeHint() const override { return fixedSize; }

    QColor fill() const { return m_fill; }
    void setFill(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_fill;
};

} // namespace vantrel

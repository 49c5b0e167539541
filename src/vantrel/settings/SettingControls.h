#pragma once

#include "show/settings/SettingsTable.h"

#include <QColor>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

class QButtonGroup;
class QColorDialog;

namespace vantrel {

// The controls of the settings window's rows. Sliders and pull-downs react to the wheel only
// while they have focus, so scrolling a tab over them scrolls the tab and edits nothing.
// Main thread only.

class QuietSlider : public QSlider {
    Q_OBJECT
public:
    explicit QuietSlider(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class QuietComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit QuietComboBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A slider's integer ticks over a setting's range and step. ticks = round((v − lo) / step);
// a tick gives lo + ticks × step rounded to the step's decimals (0.05 + 1 × 0.01 is 0.06).
struct SliderSteps {
    SliderRange range;

    int tickCount() const; // the ticks from lo to hi
    int ticks(double value) const;
    double value(int ticks) const;
};

// A row of exclusive buttons (the segmented style); no button is checked for an unlisted value.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(int count, QWidget* parent = nullptr);

    int count() const;
    QPushButton* segment(int index) const;
    int currentIndex() const;
    // Shows `index` (−1: none) without emitting picked.
    void setCurrentIndex(int index);

signals:
    void picked(int index);

private:
    QButtonGroup* m_group;
};

// A swatch of the colour that opens a colour dialog with opacity; a pick is offered through
// colourChosen, alpha and all.
class ColourWell : public QPushButton {
    Q_OBJECT
public:
    explicit ColourWell(QWidget* parent = nullptr);

    QColor colour() const { return m_colour; }
    // Shows the model's colour; emits nothing.
    void setColour(const QColor& colour);
    // What a pick in the dialog does.
    void choose(const QColor& colour);

signals:
    void colourChosen(const QColor& colour);

private:
    void openDialog();

    QColor m_colour;
};

} // namespace vantrel

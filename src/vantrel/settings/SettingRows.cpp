/*
 * Turns one setting's descriptor into a row widget: a checkbox, a slider with a value text, a
 * colour well or a font picker, chosen by the setting's kind. SettingRow::create() builds the row
 * and then calls relabel() and sync(), so a new row already shows its texts and the stored value.
 * From then on the user's input goes from the control's signal through assign() into the settings,
 * and stored values come back through valueIn() when the owner calls sync(). The checkbox and
 * slider rows block their control's signals in sync(), because those controls also signal changes
 * made by code.
 */
#include "SettingRows.h"

#include "SettingControls.h"
#include "ValueTexts.h"

#include "ui/FontPicker.h"

#include "show/settings/SettingsTable.h"
#include "show/settings/ShowSettings.h"

#include "text/FontManager.h"
#include "text/LocalizedString.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantrel {

void makeSecondary(QLabel* label)
{
    // Works on a copy of the palette and sets it back. Only the alpha is replaced, so a second
    // call gives 0.55 again and not a fainter text.
    QPalette palette = label->palette();
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.55f); // the platform's secondary label colour
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

QWidget* labelledRow(QLabel* label, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout moves the label and the control under the row widget, whatever parent they were
    // created with, so deleting the row deletes both.
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

// The descriptor is kept by reference too, so it must outlive the row. The row is named key plus
// "Row", which leaves the bare key free as the control's name.
SettingRow::SettingRow(const SettingDescriptor& setting, ShowSettings& settings,
                       LocalizedString& texts, QWidget* parent)
    : QWidget(parent)
    , m_setting(setting)
    , m_settings(settings)
    , m_texts(texts)
{
    setObjectName(setting.key + QStringLiteral("Row"));
}

void SettingRow::relabel()
{
    if (m_label)
        m_label->setText(m_texts.localized(m_setting.labelKey));
}

namespace {

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A switch whose text is the label.
class ToggleRow final : public SettingRow {
public:
    ToggleRow(const SettingDescriptor& setting, ShowSettings& settings, LocalizedString& texts,
              QWidget* parent)
        : SettingRow(setting, settings, texts, parent)
        , m_box(new QCheckBox(this))
    {
        m_box->setObjectName(setting.key);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_box);
        layout->addStretch(1);
        connect(m_box, &QCheckBox::toggled, this, [this](bool on) {
            m_setting.assign(m_settings, SettingValue(std::in_place_type<bool>, on));
        });
    }
    void sync() override
    {
        // toggled also fires for setChecked(), so without the blocker showing a value would assign
        // it again.
        const QSignalBlocker blocker(m_box);
        m_box->setChecked(std::get<bool>(m_setting.valueIn(m_settings)));
    }
    // m_label stays null in this row and the base version would change nothing, so the text goes
    // on the checkbox itself.
    void relabel() override
    {
        // A lone "&" would mark a shortcut on a button.
        m_box->setText(m_texts.localized(m_setting.labelKey).replace(u'&', QStringLiteral("&&")));
    }

private:
    QCheckBox* m_box;
};

// The number row (label and value text) over its slider row.
class NumberRow final : public SettingRow {
public:
    // Dereferences setting.slider unchecked: the setting must have slider steps, which create()
    // tests before it makes this row.
    NumberRow(const SettingDescriptor& setting, ShowSettings& settings, LocalizedString& texts,
              QWidget* parent)
        : SettingRow(setting, settings, texts, parent)
        , m_steps{*setting.slider}
        , m_format(valueTextFor(setting.key))
        , m_value(plainLabel(this))
        , m_slider(new QuietSlider(this))
    {
        m_label = plainLabel(this);
        m_value->setObjectName(setting.key + QStringLiteral("Value"));
        m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_value->setFixedWidth(m_format.width);
        makeSecondary(m_value);
        m_slider->setObjectName(setting.key);
        // The slider counts whole ticks from 0; m_steps converts between ticks and the setting's
        // own values, which may be fractions.
        m_slider->setRange(0, m_steps.tickCount());
        m_slider->setSingleStep(1);
        m_slider->setPageStep(1);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(labelledRow(m_label, m_value, this));
        layout->addWidget(m_slider);
        // The handler stores the new value but leaves m_value alone; the text follows at the next
        // sync().
        connect(m_slider, &QSlider::valueChanged, this, [this](int ticks) { write(ticks); });
    }

    void sync() override
    {
        const double value = current();
        // The text is made from the stored value and not from the slider's tick, so it stays true
        // for a value the slider cannot reach.
        m_value->setText(formatValue(m_format.format, value, m_texts));
        // A stored value outside the range is clamped by the slider alone: nothing is written.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(m_steps.ticks(value));
    }
    void relabel() override
    {
        SettingRow::relabel();
        m_value->setText(formatValue(m_format.format, current(), m_texts));
    }

private:
    // Whole and fractional settings both come out as double, so the text and the slider need one
    // path only. Another alternative in the variant would make std::get throw.
    double current() const
    {
        const SettingValue value = m_setting.valueIn(m_settings);
        if (const auto* whole = std::get_if<qint64>(&value))
            return double(*whole);
        return std::get<double>(value);
    }
    void write(int ticks)
    {
        const double value = m_steps.value(ticks);
        // The variant has to hold the type that belongs to the kind. qint64() cuts off a fraction
        // (12.5 would be stored as 12), so integer settings need steps that land on whole numbers.
        if (m_setting.kind() == SettingKind::integer)
            m_setting.assign(m_settings, SettingValue(std::in_place_type<qint64>, qint64(value)));
        else
            m_setting.assign(m_settings, SettingValue(std::in_place_type<double>, value));
    }

    SliderSteps m_steps;
    ValueText m_format;
    QLabel* m_value;
    QuietSlider* m_slider;
};

// A label with a colour well. sync() blocks no signals here, so setColour() must not emit
// colourChosen if showing a value is to write nothing.
class ColourRow final : public SettingRow {
public:
    ColourRow(const SettingDescriptor& setting, ShowSettings& settings, LocalizedString& texts,
              QWidget* parent)
        : SettingRow(setting, settings, texts, parent)
        , m_well(new ColourWell(this))
    {
        m_label = plainLabel(this);
        m_well->setObjectName(setting.key);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(labelledRow(m_label, m_well, this));
        connect(m_well, &ColourWell::colourChosen, this, [this](const QColor& colour) {
            m_setting.assign(m_settings, SettingValue(std::in_place_type<QColor>, colour));
        });
    }
    void sync() override { m_well->setColour(std::get<QColor>(m_setting.valueIn(m_settings))); }

private:
    ColourWell* m_well;
};

// A label with a font picker. The value is an optional name and goes through unchanged both ways,
// so "no name" can be stored and shown like a name.
class FontRow final : public SettingRow {
public:
    FontRow(const SettingDescriptor& setting, ShowSettings& settings, LocalizedString& texts,
            QWidget* parent)
        : SettingRow(setting, settings, texts, parent)
        , m_picker(new FontPicker(FontManager::shared(), texts, this))
    {
        m_label = plainLabel(this);
        m_picker->setObjectName(setting.key);
        m_picker->label()->hide(); // the row's own label names it
        m_picker->setFixedWidth(FontPicker::maximumPickerWidth);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(labelledRow(m_label, m_picker, this));
        connect(m_picker, &FontPicker::fontNameChanged, this,
                [this](const std::optional<QString>& name) {
                    m_setting.assign(
                        m_settings, SettingValue(std::in_place_type<std::optional<QString>>, name));
                });
    }
    void sync() override
    {
        m_picker->setFontName(std::get<std::optional<QString>>(m_setting.valueIn(m_settings)));
    }

private:
    FontPicker* m_picker;
};

} // namespace

SettingRow* SettingRow::create(const SettingDescriptor& setting, ShowSettings& settings,
                               LocalizedString& texts, QWidget* parent)
{
    SettingRow* row = nullptr;
    switch (setting.kind()) {
    case SettingKind::boolean:
        row = new ToggleRow(setting, settings, texts, parent);
        break;
    case SettingKind::integer:
    case SettingKind::number:
        // A number without slider steps gets no row, and create() returns null for it as for a
        // kind without a case.
        if (setting.slider)
            row = new NumberRow(setting, settings, texts, parent);
        break;
    case SettingKind::colour:
        row = new ColourRow(setting, settings, texts, parent);
        break;
    case SettingKind::fontName:
        row = new FontRow(setting, settings, texts, parent);
        break;
    default:
        break;
    }
    if (row) {
        // Both calls are virtual and would not reach the overrides from the base constructor, so
        // they wait until the row is complete.
        row->relabel();
        row->sync();
    }
    return row;
}

} // namespace vantrel

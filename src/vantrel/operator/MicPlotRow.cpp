/*
 * Turns a MicPlotRowState into widgets: rebuild() writes the number and name into two labels that
 * last as long as the row, and swaps the whole mic area for a new one. A click on a badge changes
 * nothing here; it goes to the model's setMicAssignment, and the row follows once setState()
 * brings a state that differs. Badge actions keep the values of the state they were built from, so
 * the mic area must be rebuilt with each state change.
 */
#include "MicPlotRow.h"

#include "OneLineLabel.h"

#include "cueviews/MicBadge.h"
#include "cueviews/SettingsFont.h"
#include "cueviews/TrailingBadgeLayout.h"
#include "show/OSCManager.h"

#include "shared/Colors.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace vantrel {
namespace {

constexpr double badgeSize = 18;
constexpr double badgeNumberScale = 0.64;
constexpr int numberColumnWidth = 72;
constexpr int editAreaMaximumWidth = 460;

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

// Repeats are kept: mics 3, 0, 3, 9 with a count of 8 give 3, 3. A count below 1 gives an empty
// list.
std::vector<qint64> shownMics(const MicPlotRecord& record, qint64 micCount)
{
    std::vector<qint64> shown;
    for (qint64 mic : record.mics) {
        if (mic > 0 && mic <= micCount)
            shown.push_back(mic);
    }
    return shown;
}

QString micPlotNumberText(const std::optional<QString>& number)
{
    return number && !number->isEmpty() ? u'#' + *number : QString();
}

QString micPlotNameText(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("未命名") : name;
}

MicPlotRow::MicPlotRow(OSCManager& model, const MicPlotRowState& state, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_state(state)
    , m_layout(new QHBoxLayout(this))
    , m_number(new OneLineLabel(QString(), white(0.7), this))
    , m_name(new OneLineLabel(QString(), Qt::white, this))
{
    setAutoFillBackground(true);
    m_number->setFont(settingsFont(std::nullopt, 13, QFont::Medium, FontDesign::monospaced));
    // Short numbers take the same 72, so their names start at the same place: 16 + 72 + 12 = 100.
    m_number->setMinimumWidth(numberColumnWidth);
    m_number->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

    // The list's row insets around the row's own 2 points above and below.
    m_layout->setContentsMargins(16, 6, 16, 6);
    m_layout->setSpacing(12);
    m_layout->addWidget(m_number);
    m_layout->addWidget(m_name);
    m_layout->addStretch(1); // at least the spacing (12) between the name and the mics
    rebuild();
}

void MicPlotRow::setState(const MicPlotRowState& state)
{
    // An equal state keeps the present badges, so a refresh that changes nothing does not replace
    // the one under the pointer.
    if (state == m_state)
        return;
    m_state = state;
    rebuild();
}

QList<MicBadge*> MicPlotRow::badges() const
{
    return m_mics ? m_mics->findChildren<MicBadge*>(Qt::FindDirectChildrenOnly)
                  : QList<MicBadge*>();
}

QMenu* MicPlotRow::makeContextMenu()
{
    auto* menu = new QMenu(this);
    // The action holds a copy of the id, so it still names the record the menu was made for if the
    // row gets another state while the menu is open.
    const QString id = m_state.record.id;
    menu->addAction(QStringLiteral("编辑话筒"), this, [this, id] { emit editRequested(id); });
    return menu;
}

void MicPlotRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu();
    // popup() returns while the menu is still open, so the menu has to delete itself; otherwise
    // each right click would leave one more child on the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MicPlotRow::rebuild()
{
    const MicPlotRecord& record = m_state.record;
    m_number->setText(micPlotNumberText(record.number));
    m_name->setText(micPlotNameText(record.name));

    if (m_mics) {
        // The old area lives on until the event loop deletes it, so it leaves the layout and the
        // screen now and never shows beside its successor.
        m_layout->removeWidget(m_mics);
        m_mics->hide();
        m_mics->deleteLater(); // a badge of it may be running its click
    }
    m_mics = makeMicsArea();
    m_layout->addWidget(m_mics);

    // The number and name stay at the top beside lines of badges.
    const Qt::Alignment rowAlignment = m_state.editing ? Qt::AlignTop : Qt::AlignVCenter;
    // Alignment belongs to the layout's item for a widget, so it can only be set once the new area
    // has been added, and the new area needs it each time.
    for (QWidget* widget : {static_cast<QWidget*>(m_number), static_cast<QWidget*>(m_name), m_mics})
        m_layout->setAlignment(widget, rowAlignment);
    updateGeometry();
}

QWidget* MicPlotRow::makeMicsArea()
{
    const MicPlotRecord& record = m_state.record;
    const std::vector<qint64> shown = shownMics(record, m_state.micCount);
    auto* area = new QWidget(this);

    if (m_state.editing) {
        auto* layout = new TrailingBadgeLayout({4, 4, false, false}, area);
        layout->setContentsMargins(0, 0, 0, 0);
        // At least one badge appears: with a count of 0 it is mic 1, unlit, because shownMics()
        // lets nothing through.
        for (qint64 mic = 1; mic <= std::max<qint64>(m_state.micCount, 1); ++mic) {
            const bool lit = std::find(shown.begin(), shown.end(), mic) != shown.end();
            // The click asks for the opposite of the state drawn: a lit mic sends false, an unlit
            // one true.
            layout->addWidget(makeBadge(mic, lit, [this, mic, lit, record] {
                m_model.setMicAssignment(mic, !lit, record.id, record.name, record.number);
            }));
        }
        area->setMaximumWidth(editAreaMaximumWidth);
        area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        return area;
    }

    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    // The dash also stands for a record whose mics all lie above the count.
    if (shown.empty()) {
        auto* dash = new QLabel(QStringLiteral("—"), area);
        QPalette palette = dash->palette();
        palette.setColor(QPalette::WindowText, white(0.25));
        dash->setPalette(palette);
        layout->addWidget(dash);
    }
    const QString id = record.id;
    // A mic stored twice gets two badges, both of which take off the same mic.
    for (qint64 mic : shown) {
        layout->addWidget(makeBadge(mic, true, [this, mic, id] {
            m_model.setMicAssignment(mic, false, id); // keeps the record's name and number
        }));
    }
    area->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return area;
}

MicBadge* MicPlotRow::makeBadge(qint64 mic, bool lit, std::function<void()> action)
{
    MicBadgeFace face;
    face.number = mic;
    face.lit = lit;
    face.size = badgeSize;
    face.color = standardColor(StandardColor::Yellow);
    face.numberScale = badgeNumberScale;
    face.fontName = m_state.fontName;
    face.fontDesign = m_state.fontDesign;
    return new MicBadge(face, std::move(action)); // the area's layout adopts it
}

} // namespace vantrel

/*
 * Keeps a grid of number badges in step with the show model for one record id. refresh() takes a
 * snapshot with read(), compares it with the one on screen and, when they differ, sets the title
 * and builds the grid again. A badge click writes to the model and leaves the grid alone, so the
 * new state appears once refresh() runs again.
 */
#include "MicEditorSheet.h"

#include "cueviews/MicBadge.h"
#include "show/OSCManager.h"

#include "shared/Colors.h"
#include "ui/FontSize.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {
namespace {

constexpr int maximumColumns = 8;
constexpr int columnWidth = 46;
constexpr int gridSpacing = 8;
constexpr double badgeSize = 36;
constexpr double badgeNumberScale = 0.72;
constexpr int minimumSheetWidth = 420;

QLabel* plainLabel(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

QString micEditorTitle(const std::optional<MicPlotRecord>& record)
{
    if (!record)
        return QStringLiteral("这条记录已经去掉");
    const QString name = record->name.isEmpty() ? QStringLiteral("未命名") : record->name;
    // An empty number counts as none, so no bare "#" is shown.
    if (record->number && !record->number->isEmpty())
        return u'#' + *record->number + QStringLiteral("  ") + name;
    return name;
}

int micEditorColumns(qint64 micCount)
{
    // At least 1, because rebuildGrid() divides by the result: 5 mics give 5 columns, 20 give 8
    // and 0 gives 1.
    return int(std::clamp<qint64>(micCount, 1, maximumColumns));
}

MicEditorSheet::MicEditorSheet(OSCManager& model, const QString& recordID, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_recordID(recordID)
    , m_title(plainLabel(QString(), Qt::white, this))
    , m_gridHost(new QWidget(this))
    , m_grid(new QGridLayout(m_gridHost))
    , m_done(new QPushButton(QStringLiteral("完成"), this))
{
    setWindowTitle(QStringLiteral("编辑话筒"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(minimumSheetWidth);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    dark.setColor(QPalette::ButtonText, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);

    m_title->setFont(systemFont(16, QFont::DemiBold));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(gridSpacing);
    m_grid->setVerticalSpacing(gridSpacing);
    // The host keeps to the grid's own size, so a sheet wider than the grid does not pull the
    // columns apart.
    m_gridHost->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    QColor noteColor = Qt::white;
    noteColor.setAlphaF(0.55f);
    QLabel* note = plainLabel(
        QStringLiteral("点亮的号码会记在这条 CUE 上。全部关掉后，这条 CUE 仍留在列表里。"),
        noteColor, this);
    note->setWordWrap(true);

    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addWidget(m_title);
    layout->addWidget(m_gridHost, 0, Qt::AlignLeft);
    layout->addWidget(note);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_done);
    layout->addLayout(bottom);

    m_shown.micCount = -1; // nothing shown yet
    // Compared with the -1 above, even a model count of 0 differs, so the first grid is drawn.
    refresh();
    m_done->setFocus();
}

QList<MicBadge*> MicEditorSheet::badges() const
{
    // Badges of an earlier grid remain children, hidden, until their deferred deletion runs, so a
    // call straight after a rebuild returns them too.
    return m_gridHost->findChildren<MicBadge*>(Qt::FindDirectChildrenOnly);
}

MicEditorSheet::Shown MicEditorSheet::read() const
{
    Shown shown;
    for (const MicPlotRecord& record : m_model.micPlotRecords.get()) {
        if (record.id == m_recordID) {
            shown.record = record;
            break;
        }
    }
    // The record's own mics win; the assignments are asked only when no record has this id, and an
    // id missing there too leaves nothing lit.
    if (shown.record) {
        shown.lit = shown.record->mics;
    } else {
        const auto& assignments = m_model.micAssignments.get();
        if (auto it = assignments.find(m_recordID); it != assignments.end())
            shown.lit = it.value();
    }
    shown.micCount = m_model.micCount.get();
    shown.fontName = m_model.elapsedTimeFontName.get();
    shown.fontDesign = m_model.elapsedTimeFontDesign.get();
    return shown;
}

void MicEditorSheet::refresh()
{
    Shown shown = read();
    // An equal snapshot keeps the existing badges. The font fields take part in the comparison, so
    // a font change also rebuilds the grid.
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    m_title->setText(micEditorTitle(m_shown.record));
    rebuildGrid();
}

void MicEditorSheet::rebuildGrid()
{
    for (MicBadge* badge : badges()) {
        m_grid->removeWidget(badge);
        badge->hide();
        badge->deleteLater(); // it may be running its click
    }

    const int columns = micEditorColumns(m_shown.micCount);
    // All eight columns are set, since a column keeps its minimum width after its badges go: from
    // 8 mics down to 5, columns 5 to 7 return to 0.
    for (int column = 0; column < maximumColumns; ++column)
        m_grid->setColumnMinimumWidth(column, column < columns ? columnWidth : 0);

    // A count of zero or less still gives one badge.
    const qint64 last = std::max<qint64>(m_shown.micCount, 1);
    for (qint64 mic = 1; mic <= last; ++mic) {
        MicBadgeFace face;
        face.number = mic;
        face.lit = std::find(m_shown.lit.begin(), m_shown.lit.end(), mic) != m_shown.lit.end();
        face.size = badgeSize;
        face.color = standardColor(StandardColor::Yellow);
        face.numberScale = badgeNumberScale;
        face.fontName = m_shown.fontName;
        face.fontDesign = m_shown.fontDesign;
        // The click asks for the opposite of what this badge showed when built, while the id, name
        // and number come from the fresh record.
        std::function<void()> action = [this, mic, lit = face.lit] {
            // Read when clicked: the record may have gone since the grid was built.
            const Shown now = read();
            if (!now.record)
                return;
            m_model.setMicAssignment(mic, !lit, now.record->id, now.record->name,
                                     now.record->number);
        };
        // Mics count from 1 and cells from 0: with 8 columns, mic 10 has index 9 and lands in row
        // 1, column 1.
        const int index = int(mic - 1);
        m_grid->addWidget(new MicBadge(face, std::move(action), m_gridHost), index / columns,
                          index % columns, Qt::AlignCenter);
    }
    // The host takes the new grid's size first, then the sheet fits itself around it.
    m_gridHost->adjustSize();
    adjustSize();
}

} // namespace vantrel

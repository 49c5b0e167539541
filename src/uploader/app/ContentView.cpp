/*
 * Shows the model's phase and status and lets the user change two settings. Model changes reach
 * the indicator row through m_refresh, whose callback is refresh(). The toggles go the other way:
 * a click runs a change method, which acts on the login item or the stored defaults. The boxes are
 * filled again from those two sources on each show, while the note depends on m_launchError alone.
 */
#include "uploader/app/ContentView.h"

#include "uploader/app/ActivationPolicy.h"
#include "uploader/app/LineLimitedText.h"
#include "uploader/app/LoginItemService.h"

#include "uploader/UploaderModel.h"

#include "shared/UserDefaults.h"
#include "ui/FontSize.h"
#include "ui/Symbols.h"
#include "ui/ViewRefresh.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace uploader {
namespace {

constexpr int indicatorSize = 18;
constexpr int noteLines = 6; // a system error with a long path still fits

} // namespace

// The callback given to m_refresh uses widgets built after it in this list, so the first refresh
// waits for the end of the body.
ContentView::ContentView(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_refresh(new vantrel::ViewRefresh(this, [this] { refresh(); }))
    , m_symbol(new QLabel(this))
    , m_spinner(new QProgressBar(this))
    , m_status(new LineLimitedText(3, this))
    , m_launch(new QCheckBox(launchLabel, this))
    , m_dock(new QCheckBox(dockLabel, this))
    , m_note(new LineLimitedText(noteLines, this))
{
    setFixedWidth(fixedWidth);

    m_symbol->setFixedSize(indicatorSize, indicatorSize);
    m_symbol->setAlignment(Qt::AlignCenter);
    // The small indeterminate spinner: a busy bar without text.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(indicatorSize * 2, 6);
    m_status->setFont(vantrel::systemFont(13));

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_status, 1, Qt::AlignVCenter);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    m_note->setFont(vantrel::systemFont(11));

    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(10);
    // The side margins leave 320 - 24 = 296 pixels for the rows.
    stack->setContentsMargins(12, 10, 12, 10);
    stack->addLayout(row);
    stack->addWidget(divider);
    stack->addWidget(m_launch);
    stack->addWidget(m_dock);
    stack->addWidget(m_note);
    stack->addStretch(1); // a window taller than the content keeps the rows at the top

    m_dock->setEnabled(m_services.dockToggleAvailable);
    // setChecked() does not emit clicked, so showing a state that was read never runs a change
    // method.
    connect(m_launch, &QCheckBox::clicked, this, [this](bool on) { changeLaunchAtLogin(on); });
    connect(m_dock, &QCheckBox::clicked, this, [this](bool on) { changeHideDock(on); });

    m_refresh->observe(*m_services.model);
    readSystemState();
    showNote();
    m_refresh->refreshNow();
}

ContentView::~ContentView() = default;

QString ContentView::indicatorSymbol(SyncPhase phase)
{
    switch (phase) {
    case SyncPhase::working:
        return {};
    case SyncPhase::done:
        return QStringLiteral("eye.circle.fill");
    case SyncPhase::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case SyncPhase::ready:
    case SyncPhase::choose:
        break;
    }
    return QStringLiteral("waveform");
}

void ContentView::refresh()
{
    const SyncPhase phase = m_services.model->phase();
    const QString symbol = indicatorSymbol(phase);
    // Exactly one of the two is shown, and a hidden one takes no room in the row: the status gets
    // 296 - 36 - 8 = 252 pixels beside the spinner, 296 - 18 - 8 = 270 beside the symbol.
    m_spinner->setVisible(symbol.isEmpty());
    m_symbol->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty()) {
        const QColor tint =
            phase == SyncPhase::failed ? QColor(Qt::red) : palette().color(QPalette::Highlight);
        m_symbol->setPixmap(vantrel::symbolPixmap(symbol, QSize(indicatorSize, indicatorSize), tint,
                                                  devicePixelRatioF()));
    }
    m_symbolName = symbol;
    m_status->setText(m_services.model->status());
}

void ContentView::readSystemState()
{
    // An item still waiting for approval counts as off here.
    showLaunchState(m_services.loginItem->status() == LoginItemStatus::enabled);
    const QSignalBlocker blocker(m_dock);
    m_dock->setChecked(m_services.defaults->boolValue(hideDockKey));
}

void ContentView::showLaunchState(bool enabled)
{
    const QSignalBlocker blocker(m_launch);
    m_launch->setChecked(enabled);
}

void ContentView::showNote()
{
    QPalette palette = m_note->palette();
    if (m_launchError) {
        m_note->setText(*m_launchError);
        palette.setColor(QPalette::WindowText, Qt::red);
    } else {
        m_note->setText(defaultNote);
        // Taken from the view, because the note's own palette may still hold the red of an earlier
        // error.
        palette.setColor(QPalette::WindowText, this->palette().color(QPalette::PlaceholderText));
    }
    m_note->setPalette(palette);
}

void ContentView::changeLaunchAtLogin(bool enabled)
{
    LoginItemService& loginItem = *m_services.loginItem;
    const std::optional<QString> error = setLaunchAtLogin(loginItem, enabled);
    // Read after the attempt, so it shows what came of it. Ticking the box without an error but
    // with requiresApproval puts approvalNote in red and unticks the box again.
    const LoginItemStatus status = loginItem.status();
    if (error)
        m_launchError = *error;
    else if (status == LoginItemStatus::requiresApproval)
        m_launchError = approvalNote;
    else
        m_launchError.reset();
    // The system's state, not the wish.
    showLaunchState(status == LoginItemStatus::enabled);
    showNote();
}

void ContentView::changeHideDock(bool hide)
{
    {
        // A click has already set the box; a direct call has not.
        const QSignalBlocker blocker(m_dock);
        m_dock->setChecked(hide);
    }
    // Stored first, because applyActivationPolicy() reads the choice back from the defaults.
    m_services.defaults->setBool(hideDockKey, hide);
    applyActivationPolicy(*m_services.defaults, *m_services.policy);
}

void ContentView::showEvent(QShowEvent* event)
{
    // The login item can change in the system's settings while this view is hidden.
    readSystemState();
    QWidget::showEvent(event);
}

void ContentView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // The note's colour is a copy from the old palette, and the symbol's tint is drawn into
        // its pixmap, so both are made again. Setting the note's palette sends the change event to
        // the note, not back here.
        showNote();
        m_refresh->schedule();
    }
    QWidget::changeEvent(event);
}

} // namespace uploader

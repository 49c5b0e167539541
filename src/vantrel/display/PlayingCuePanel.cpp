#include "PlayingCuePanel.h"

#include "cueviews/DrawingRules.h"
#include "cueviews/PlayingStatusColor.h"
#include "cueviews/SettingsFont.h"

#include "show/OSCManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// Lays the title over the full header and the button row at its top right.
class HeaderLayers : public QObject {
public:
    HeaderLayers(QWidget* header, QLabel* title, QWidget* buttons)
        : QObject(header)
        , m_header(header)
        , m_title(title)
        , m_buttons(buttons)
    {
        header->installEventFilter(this);
        title->installEventFilter(this); // a new font: elide again
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest ||
            event->type() == QEvent::Show || event->type() == QEvent::FontChange)
            place();
        return false;
    }

    void place()
    {
        const QRect area = m_header->rect();
        const int buttonsWidth = std::min(area.width(), m_buttons->sizeHint().width());
        m_buttons->setGeometry(area.right() + 1 - buttonsWidth, 0, buttonsWidth,
                               PlayingCuePanel::buttonRowHeight);
        // 120 at both sides keeps the centred title clear of the buttons, unless they are wider.
        const int side = std::max(PlayingCuePanel::titleSidePadding, buttonsWidth + 8);
        const QRect titleArea = area.adjusted(side, 0, -side, 0);
        m_title->setGeometry(titleArea);
        // One line: a title wider than its room ends in an ellipsis.
        m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight,
                                                           std::max(0, titleArea.width())));
        m_buttons->raise();
    }

private:
    QWidget* m_header;
    QLabel* m_title;
    QWidget* m_buttons;
    const QString title = QStringLiteral("PLAYING CUE");
};

} // namespace

PlayingCuePanel::PlayingCuePanel(OSCManager& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_header(new QWidget(this))
    , m_title(new QLabel(QStringLiteral("PLAYING CUE"), m_header))
    , m_buttons(new QWidget(m_header))
    , m_buttonRow(new QHBoxLayout(m_buttons))
{
    setObjectName(QStringLiteral("playingCuePanel"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_buttonRow->setSpacing(8);
    m_buttonRow->setAlignment(Qt::AlignVCenter);
    new HeaderLayers(m_header, m_title, m_buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_header);
    refresh();
}

int PlayingCuePanel::headerHeight(double titleFontSize)
{
    const double size = drawing::boundedFontSize(titleFontSize);
    return std::max(int(std::ceil(1.2 * size)), buttonRowHeight);
}

void PlayingCuePanel::refresh()
{
    const double size = m_model.playingCueTitleFontSize();
    m_title->setFont(settingsFont(m_model.playingCueTitleFontName(), size, QFont::DemiBold,
                                  FontDesign::defaultDesign));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, playingStatusColor(m_model));
    m_title->setPalette(palette);
    m_header->setFixedHeight(headerHeight(size));
}

} // namespace vantrel

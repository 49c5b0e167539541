/*
 * Builds the whole About panel in the constructor; afterwards only the version line changes. The
 * short constructor passes the shared text table and the application's window icon to the full
 * one. A ViewRefresh observes the text table and runs refresh(), which rewrites that line.
 */
#include "AboutView.h"

#include "ui/FontSize.h"
#include "ui/Symbols.h"
#include "ui/ViewRefresh.h"

#include "text/LocalizedString.h"

#include "shared/Colors.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// Plain text format shows the string literally, so markup characters in a translation are not
// interpreted.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

AboutView::AboutView(QWidget* parent) : AboutView(LocalizedString::shared(), QApplication::windowIcon(), parent)
{
}

AboutView::AboutView(LocalizedString& texts, const QIcon& applicationIcon, QWidget* parent)
    : QWidget(parent), m_texts(texts)
{
    // The framed stack: 400 × 300 with the header centred in it.
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("aboutFrame"));
    frame->setFixedSize(400, 300);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 30, 30, 30);
    outer->addWidget(frame, 0, Qt::AlignCenter);

    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    // This stretch and the one after the header share the free height equally. The header's top
    // margin of 30 counts as part of it, so the visible content sits 15 below the true centre.
    stack->addStretch();
    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(0, 30, 0, 0);
    stack->addLayout(header);
    stack->addStretch();

    m_icon = plainLabel(frame);
    m_icon->setObjectName(QStringLiteral("aboutIcon"));
    // With a ratio of 2 the 128-wide icon is requested at up to 256 device pixels and still takes
    // 128 on screen.
    const qreal ratio = devicePixelRatioF();
    m_showsApplicationIcon = !applicationIcon.isNull();
    if (m_showsApplicationIcon) {
        // Fitted into 128 × 128, keeping its proportions.
        m_icon->setPixmap(applicationIcon.pixmap(QSize(iconSide, iconSide), ratio));
        m_icon->setFixedSize(iconSide, iconSide);
    } else {
        m_icon->setPixmap(symbolPixmap(QStringLiteral("play.circle.fill"),
                                       QSize(fallbackSymbolSide, fallbackSymbolSide),
                                       standardColor(StandardColor::Blue), ratio));
        m_icon->setFixedSize(fallbackSymbolSide, fallbackSymbolSide);
    }
    // plainLabel() centres horizontally only. A picture that is not square is smaller than the
    // fixed label, so it needs vertical centring too.
    m_icon->setAlignment(Qt::AlignCenter);
    header->addWidget(m_icon, 0, Qt::AlignHCenter);

    m_name = plainLabel(frame);
    m_name->setObjectName(QStringLiteral("aboutName"));
    m_name->setFont(systemFont(28, QFont::Bold));
    m_name->setText(QStringLiteral("Vantrel"));
    header->addWidget(m_name, 0, Qt::AlignHCenter);

    m_version = plainLabel(frame);
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    m_version->setFont(systemFont(14));
    QPalette secondary = m_version->palette();
    // Starts from the label's own text colour, so the dimmed line keeps the hue of the current
    // palette.
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.55f); // the platform's secondary label colour
    secondary.setColor(QPalette::WindowText, text);
    m_version->setPalette(secondary);
    header->addWidget(m_version, 0, Qt::AlignHCenter);

    // Set up last, because refresh() writes to m_version, which must exist by then.
    auto* refresher = new ViewRefresh(this, [this] { refresh(); });
    refresher->observe(m_texts);
    refresher->refreshNow();
}

void AboutView::refresh()
{
    // Only the word is translated; the number is fixed. A table entry "Version" gives "Version
    // 1.0".
    m_version->setText(m_texts.localized(QStringLiteral("version")) + QStringLiteral(" 1.0"));
}

} // namespace vantrel

#include "AuxiliaryWindow.h"

#include "ui/MarkerWindowDelegate.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace vantrel {
namespace {

// Keeps its one child at the child's own size, centred.
class CentringHost : public QWidget {
public:
    explicit CentringHost(QWidget* content) : m_content(content) { content->setParent(this); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const QSize size = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
        QRect area(QPoint(0, 0), size);
        area.moveCenter(rect().center());
        m_content->setGeometry(area);
    }

private:
    QWidget* m_content;
};

void centreOnScreen(QWidget* window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (const QWidget* active = QApplication::activeWindow())
        screen = active->screen();
    if (!screen)
        return;
    QRect frame = window->geometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace

QWidget* makeAuxiliaryWindow(const QString& title, QSize size, QWidget* content)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    window->resize(size);
    centreOnScreen(window);
    return window;
}

QWidget* makeFixedWindow(const QString& title, QSize size, QWidget* content)
{
    auto* window = new CentringHost(content);
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    window->setFixedSize(size);
    centreOnScreen(window);
    return window;
}

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

bool isOnScreen(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized();
}

WindowSlot::WindowSlot() = default;
WindowSlot::~WindowSlot() = default;

QWidget* WindowSlot::open(const std::function<QWidget*()>& build)
{
    if (isOnScreen(m_window)) {
        bringToFront(m_window);
        return m_window;
    }
    QWidget* window = build();
    m_delegate = std::make_unique<MarkerWindowDelegate>(window, [this] { m_window = nullptr; });
    m_window = window;
    bringToFront(window);
    return window;
}

} // namespace vantrel

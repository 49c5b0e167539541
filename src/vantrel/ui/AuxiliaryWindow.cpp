#include "AuxiliaryWindow.h"

#include <QApplication>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace vantrel {
namespace {

// Keeps its one child at the child's own size, centred.
class CentringHost : public QWidget {
public:
    explicit CentringHost(QWidget* content)
        : m_content(content)
    {
        content->setParent(this);
    }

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

QMenuBar* menuBarOf(const QWidget* window)
{
    return window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
}

// A window of `flags` holding `content`, under a menu bar when there is a filler.
QWidget* makeWindow(Qt::WindowFlags flags, const QString& title, QWidget* content,
                    const MenuBarFiller& fillMenuBar)
{
    auto* window = new QWidget(nullptr, flags);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (fillMenuBar) {
        auto* menuBar = new QMenuBar(window);
        fillMenuBar(menuBar);
        layout->setMenuBar(menuBar);
    }
    layout->addWidget(content);
    return window;
}

// The height the window's layout gives its menu bar at `width`.
int menuBarHeight(const QWidget* window, int width)
{
    const QMenuBar* menuBar = menuBarOf(window);
    return menuBar ? menuBar->heightForWidth(width) : 0;
}

QSize withMenuBar(const QWidget* window, QSize content)
{
    return content + QSize(0, menuBarHeight(window, content.width()));
}

} // namespace

QWidget* makeAuxiliaryWindow(const QString& title, QSize size, QWidget* content,
                             const MenuBarFiller& fillMenuBar)
{
    QWidget* window = makeWindow(Qt::Window, title, content, fillMenuBar);
    // Content that needs more room than asked for (a wide toolbar) widens the window now, so
    // that it is centred at the size it shows.
    window->resize(withMenuBar(window, size).expandedTo(window->minimumSizeHint()));
    centreOnScreen(window);
    return window;
}

QWidget* makeFixedWindow(const QString& title, QSize size, QWidget* content,
                         const MenuBarFiller& fillMenuBar)
{
    QWidget* window = makeWindow(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowCloseButtonHint,
                                 title, new CentringHost(content), fillMenuBar);
    window->setFixedSize(withMenuBar(window, size));
    centreOnScreen(window);
    return window;
}

QSize contentSize(const QWidget* window)
{
    return window->size() - QSize(0, menuBarHeight(window, window->width()));
}

bool isOnScreen(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized();
}

} // namespace vantrel

#include "WindowPin.h"

#include "HostingWindowFinder.h"
#include "PinButton.h"
#include "WindowLevel.h"

#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

namespace vantrel {
namespace {

constexpr int overlayMargin = 4;

// The window's own menu bar: a main window's, or one that a plain window holds as a direct
// child (the program's other windows carry the menu bar too).
QMenuBar* ownMenuBar(QWidget* window)
{
    QMenuBar* menuBar = nullptr;
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window))
        menuBar = qobject_cast<QMenuBar*>(mainWindow->menuWidget());
    else
        menuBar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    // A menu bar exported to the desktop's global menu has no corner on screen.
    return menuBar && !menuBar->isNativeMenuBar() ? menuBar : nullptr;
}

} // namespace

WindowPin::WindowPin(QWidget* view)
    : QObject(view)
{
    onHostingWindow(view, [this](QWidget* window) { windowFound(window); });
}

WindowPin::~WindowPin()
{
    delete m_button.data(); // the button lives in the window, which may outlive the view
}

PinButton* WindowPin::button() const
{
    return m_button;
}

void WindowPin::setWindowAlwaysOnTop(bool onTop)
{
    if (onTop == m_isWindowAlwaysOnTop)
        return;
    m_isWindowAlwaysOnTop = onTop;
    applyLevel();
    if (m_button)
        m_button->setPinned(m_isWindowAlwaysOnTop);
}

void WindowPin::windowFound(QWidget* window)
{
    m_window = window;
    if (m_window && !m_button)
        installButton();
    applyLevel();
}

void WindowPin::installButton()
{
    auto* button = new PinButton;
    button->setPinned(m_isWindowAlwaysOnTop);
    connect(button, &PinButton::clicked, this, &WindowPin::toggle);
    m_button = button;

    if (QMenuBar* menuBar = ownMenuBar(m_window)) {
        const int before = menuBar->heightForWidth(m_window->width());
        menuBar->setCornerWidget(button, Qt::TopRightCorner);
        button->show();
        // A pin taller than the menus makes the bar taller: the window grows by as much, so
        // its content keeps the size it was given.
        const int grown = menuBar->heightForWidth(m_window->width()) - before;
        if (grown > 0 && !qobject_cast<QMainWindow*>(m_window.data()))
            m_window->resize(m_window->width(), m_window->height() + grown);
        return;
    }
    m_overlay = true;
    button->setParent(m_window);
    m_window->installEventFilter(this);
    placeOverlayButton();
    button->show();
}

bool WindowPin::eventFilter(QObject* watched, QEvent* event)
{
    if (m_overlay && watched == m_window &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
         event->type() == QEvent::ChildAdded))
        placeOverlayButton();
    return QObject::eventFilter(watched, event);
}

void WindowPin::placeOverlayButton()
{
    if (!m_button || !m_window)
        return;
    m_button->move(m_window->width() - m_button->width() - overlayMargin, overlayMargin);
    m_button->raise();
}

void WindowPin::applyLevel()
{
    if (m_window)
        setWindowLevel(m_window,
                       m_isWindowAlwaysOnTop ? WindowLevel::floating : WindowLevel::normal);
}

WindowPin* applyWindowPin(QWidget* view)
{
    return new WindowPin(view);
}

} // namespace vantrel

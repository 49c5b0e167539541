#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace uploader {

// The program's own windows, in the order they were made; a closed window stays in the list
// (it is hidden, not destroyed), a destroyed one drops out. Main thread only.
class AppWindows {
public:
    void add(QWidget* window)
    {
        if (window && !m_windows.contains(window))
            m_windows.append(window);
    }
    QList<QWidget*> all() const
    {
        QList<QWidget*> alive;
        for (const QPointer<QWidget>& window : m_windows)
            if (window)
                alive.append(window);
        return alive;
    }
    bool anyVisible() const
    {
        for (QWidget* window : all())
            if (window->isVisible())
                return true;
        return false;
    }

private:
    QList<QPointer<QWidget>> m_windows;
};

} // namespace uploader

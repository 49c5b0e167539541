#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>

#include <map>

namespace vantrel::test {

// Counts the paint events of the widgets it is installed on (installEventFilter) and the area
// each painted, in pixels. Main thread, widget tests only.
class PaintRecorder : public QObject {
public:
    struct Paints {
        int count = 0;
        double pixels = 0;
    };

    Paints of(const QObject* widget) const
    {
        const auto it = m_paints.find(widget);
        return it == m_paints.end() ? Paints{} : it->second;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            Paints& paints = m_paints[watched];
            ++paints.count;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                paints.pixels += double(rect.width()) * rect.height();
        }
        return false;
    }

private:
    std::map<const QObject*, Paints> m_paints;
};

} // namespace vantrel::test

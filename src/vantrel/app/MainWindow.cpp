#include "MainWindow.h"

#include "AppCommands.h"

#include <QCoreApplication>
#include <QFile>
#include <QMenuBar>
#include <QSaveFile>
#include <QShowEvent>

#include <chrono>
#include <vector>

namespace vantrel {
namespace {

// The paint times of every main window, for the display benchmark: with VANTREL_FRAME_STATS
// naming a file, each UpdateRequest a main window handles (one repaint of its dirty widgets) is
// timed on the steady clock, and the durations are written to that file when the application
// quits, one a line: the milliseconds, then the steady clock's seconds when the repaint began
// (CLOCK_MONOTONIC on Linux, so a benchmark can tell its phases apart). Unset, no window
// measures anything.
class FrameMeter {
public:
    static FrameMeter* fromEnvironment()
    {
        static FrameMeter* meter = []() -> FrameMeter* {
            const QString path = qEnvironmentVariable("VANTREL_FRAME_STATS");
            if (path.isEmpty())
                return nullptr;
            return new FrameMeter(path); // lives as long as the process
        }();
        return meter;
    }

    void record(std::chrono::steady_clock::time_point start,
                std::chrono::steady_clock::duration duration)
    {
        m_frames.push_back({std::chrono::duration<double, std::milli>(duration).count(),
                            std::chrono::duration<double>(start.time_since_epoch()).count()});
    }

private:
    explicit FrameMeter(QString path)
        : m_path(std::move(path))
    {
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { write(); });
    }

    void write() const
    {
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return;
        QByteArray text;
        for (const Frame& frame : m_frames)
            text += QByteArray::number(frame.milliseconds, 'f', 4) + ' ' +
                    QByteArray::number(frame.startSeconds, 'f', 4) + '\n';
        file.write(text);
        file.commit();
    }

    struct Frame {
        double milliseconds;
        double startSeconds;
    };
    QString m_path;
    std::vector<Frame> m_frames;
};

} // namespace

MainWindow::MainWindow(const AppCommands& commands, QWidget* content, QWidget* parent)
    : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vantrel"));
    commands.populate(menuBar());
    setCentralWidget(content);
}

bool MainWindow::event(QEvent* event)
{
    static FrameMeter* const meter = FrameMeter::fromEnvironment();
    if (!meter || event->type() != QEvent::UpdateRequest)
        return QMainWindow::event(event);
    const auto start = std::chrono::steady_clock::now();
    const bool handled = QMainWindow::event(event);
    meter->record(start, std::chrono::steady_clock::now() - start);
    return handled;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        emit contentAppeared();
}

} // namespace vantrel

#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class QSocketNotifier;
class QWidget;

namespace vantrel {

class MarkerRecordController;
class OSCManager;
class TimelineMarkStore;

// Lines a test that runs the program as a child process writes to its standard input, to make
// the changes an operator makes in windows it cannot click (the program runs offscreen):
//
//   flag SECONDS                       a flag at that time, as the timeline's flag editor adds it
//   text SECONDS                       a text mark "Text SECONDS" there, as the text editor adds it
//   delete-flag SECONDS                deletes the flags at that time, as their "删除" does
//   delete-text SECONDS                deletes the text marks at that time
//   show-mode rehearsal|performance    the Window menu's show-mode items
//   marker-add                         location memory's add button
//   marker-click ROW                   a plain click on that row (from 1) of location memory
//   timeline-live                      opens the Timeline window as its menu command does, then
//                                      writes what its rows show: "Vantrel: timeline live: " and
//                                      a JSON object {"rows": how many, "live": the rows drawn as
//                                      playing, each {"row" (from 1), "id", "number", "name"}}
//   link-traffic                       writes what went to QLab and came back since the start:
//                                      "Vantrel: link traffic: sent N answered M" (datagrams)
//
// Read only when VANTREL_TEST_COMMANDS=1 (fromEnvironment()). Standard error says when reading
// starts ("Vantrel: reading test commands") and, for each line, "Vantrel: test command done: "
// or "Vantrel: unknown test command: " and the line. Main thread only.
class TestCommandInput : public QObject {
    Q_OBJECT
public:
    // `openTimeline` opens the Timeline window (or brings it to the front) and returns it.
    TestCommandInput(OSCManager& model, TimelineMarkStore& marks,
                     std::function<QWidget*()> openTimeline, QObject* parent = nullptr);

    // Starts reading standard input when the environment asks for it; else does nothing.
    static void fromEnvironment(OSCManager& model, TimelineMarkStore& marks,
                                std::function<QWidget*()> openTimeline, QObject* parent);

    // Runs one line; false when it is not a command.
    bool run(const QByteArray& line);

private:
    void readAvailable();
    bool runMarkCommand(const QByteArray& command, double seconds);
    void writeLiveTimelineRows();
    MarkerRecordController& markers();

    OSCManager& m_model;
    TimelineMarkStore& m_marks;
    std::function<QWidget*()> m_openTimeline;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
    MarkerRecordController* m_markers = nullptr; // made at first use; a child
};

} // namespace vantrel

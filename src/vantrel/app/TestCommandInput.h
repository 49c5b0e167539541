#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

namespace vantrel {

class OSCManager;
class TimelineMarkStore;

// Lines a test that runs the program as a child process writes to its standard input, to make
// the changes an operator makes in windows it cannot click (the program runs offscreen):
//
//   flag SECONDS                       a flag at that time, as the timeline's flag editor adds it
//   show-mode rehearsal|performance    the Window menu's show-mode items
//
// Read only when VANTREL_TEST_COMMANDS=1 (fromEnvironment()). Standard error says when reading
// starts ("Vantrel: reading test commands") and, for each line, "Vantrel: test command done: "
// or "Vantrel: unknown test command: " and the line. Main thread only.
class TestCommandInput : public QObject {
    Q_OBJECT
public:
    TestCommandInput(OSCManager& model, TimelineMarkStore& marks, QObject* parent = nullptr);

    // Starts reading standard input when the environment asks for it; else does nothing.
    static void fromEnvironment(OSCManager& model, TimelineMarkStore& marks, QObject* parent);

    // Runs one line; false when it is not a command.
    bool run(const QByteArray& line);

private:
    void readAvailable();

    OSCManager& m_model;
    TimelineMarkStore& m_marks;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
};

} // namespace vantrel

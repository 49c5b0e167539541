/*
 * Turns lines from standard input into calls on the show model, the timeline marks and the marker
 * controller. A socket notifier wakes readAvailable() from the event loop, which collects bytes,
 * cuts them at newlines and passes each non-empty line to run(). run() tries the commands without
 * a number of seconds first and leaves the rest to runMarkCommand(). Answers go to standard error,
 * so a test can wait for a command's result before sending the next.
 */
#include "TestCommandInput.h"

#include "operator/MarkerCommand.h"
#include "operator/MarkerRecordController.h"
#include "show/OSCManager.h"
#include "show/link/QLabLink.h"
#include "timeline/CueTimelineView.h"
#include "timeline/TimelineMarkEditing.h"
#include "timeline/TimelineMarkStore.h"
#include "timeline/TimelineState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vantrel {

TestCommandInput::TestCommandInput(OSCManager& model, TimelineMarkStore& marks,
                                   std::function<QWidget*()> openTimeline, QObject* parent)
    : QObject(parent), m_model(model), m_marks(marks), m_openTimeline(std::move(openTimeline))
{
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TestCommandInput::readAvailable);
}

void TestCommandInput::fromEnvironment(OSCManager& model, TimelineMarkStore& marks,
                                       std::function<QWidget*()> openTimeline, QObject* parent)
{
    if (qEnvironmentVariable("VANTREL_TEST_COMMANDS") != QLatin1String("1"))
        return;
    new TestCommandInput(model, marks, std::move(openTimeline), parent);
    std::fprintf(stderr, "Vantrel: reading test commands\n");
}

void TestCommandInput::readAvailable()
{
    char buffer[4096];
    // One read per activation is enough: the notifier fires again while bytes are left, and the
    // event loop is not held up.
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // A descriptor at its end stays readable, so an enabled notifier would keep calling this
        // function without pause.
        m_notifier->setEnabled(false); // end of input
        return;
    }
    m_pending.append(buffer, qsizetype(count));
    // Bytes after the last newline wait in m_pending: "fl" followed by "ag 3\n" runs as "flag 3".
    // A last line without a newline is not run.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        // run() is evaluated before anything is printed here, so a command's own output comes
        // ahead of its "done" line.
        std::fprintf(stderr, run(line) ? "Vantrel: test command done: %s\n"
                                       : "Vantrel: unknown test command: %s\n",
                     line.constData());
    }
}

bool TestCommandInput::run(const QByteArray& line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words == QList<QByteArray>{"marker-add"}) {
        markers().addMarker();
        return true;
    }
    if (words == QList<QByteArray>{"link-traffic"}) {
        const QLabLink::Traffic traffic = m_model.link().traffic();
        std::fprintf(stderr, "Vantrel: link traffic: sent %llu answered %llu\n",
                     static_cast<unsigned long long>(traffic.sent),
                     static_cast<unsigned long long>(traffic.answered));
        return true;
    }
    // Without a function to open the window, the command falls through to the word count below and
    // is reported as unknown.
    if (words == QList<QByteArray>{"timeline-live"} && m_openTimeline) {
        writeLiveTimelineRows();
        return true;
    }
    if (words.size() != 2)
        return false;
    if (words[0] == "marker-click") {
        bool ok = false;
        const int row = words[1].toInt(&ok);
        const auto& records = m_model.markerRecords.get();
        // Rows count from 1 on the line and from 0 in the list: "marker-click 3" takes records[2]
        // and passes 2 as its index. Row 0 and rows past the end are refused.
        if (!ok || row < 1 || std::size_t(row) > records.size())
            return false;
        markers().handleRowTap(records[std::size_t(row) - 1], row - 1, Qt::NoModifier);
        return true;
    }
    if (words[0] == "show-mode" && (words[1] == "rehearsal" || words[1] == "performance")) {
        m_model.setShowMode(words[1] == "rehearsal" ? ShowMode::rehearsal : ShowMode::performance);
        return true;
    }
    bool ok = false;
    const double seconds = words[1].toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0)
        return false;
    return runMarkCommand(words[0], seconds);
}

bool TestCommandInput::runMarkCommand(const QByteArray& command, double seconds)
{
    // A fresh editor state for each command, so no draft carries over from one to the next. The
    // request functions prepare it and the save functions use it, so they must run in that order.
    TimelineState state;
    if (command == "flag") {
        requestNewFlag(state, m_marks, seconds);
        saveFlagDraft(state, m_marks);
        return true;
    }
    if (command == "text") {
        requestNewText(state, m_marks, seconds);
        // Set between the request and the save, so that this text is what gets saved: "text 12.5"
        // gives "Text 12.5".
        state.textDraft = QStringLiteral("Text %1").arg(seconds);
        saveTextDraft(state, m_marks);
        return true;
    }
    if (command == "delete-flag") {
        // Loops over a copy, because deleteFlag() changes the store's list during the loop. Times
        // are compared exactly: "delete-flag 3" leaves a flag at 3.001 alone, and finding none
        // still counts as done.
        for (const TimelineFlagMark& flag : std::vector(m_marks.flags())) {
            if (flag.time == seconds)
                deleteFlag(state, m_marks, flag.id);
        }
        return true;
    }
    if (command == "delete-text") {
        for (const TimelineTextMark& text : std::vector(m_marks.texts())) {
            if (text.time == seconds)
                deleteText(state, m_marks, text.id);
        }
        return true;
    }
    return false;
}

void TestCommandInput::writeLiveTimelineRows()
{
    QJsonArray live;
    qsizetype rowCount = 0;
    QWidget* window = m_openTimeline();
    auto* view = window ? window->findChild<CueTimelineView*>() : nullptr;
    // With no window, no timeline view or no layout yet, the line is still written, with 0 rows
    // and an empty live list.
    if (view && view->layoutPass()) {
        const std::vector<TimelineRow>& rows = view->layoutPass()->rows();
        rowCount = qsizetype(rows.size());
        for (int index : view->liveRows()) {
            const MicPlotCue& cue = rows[std::size_t(index)].cue;
            live.append(QJsonObject{{"row", index + 1},
                                    {"id", cue.id},
                                    {"number", cue.number.value_or(QString())},
                                    {"name", cue.name}});
        }
    }
    const QJsonObject shown{{"rows", rowCount}, {"live", live}};
    std::fprintf(stderr, "Vantrel: timeline live: %s\n",
                 QJsonDocument(shown).toJson(QJsonDocument::Compact).constData());
}

// One controller serves all marker commands, so what it remembers from one click is still there
// for the next.
MarkerRecordController& TestCommandInput::markers()
{
    if (!m_markers)
        m_markers = new MarkerRecordController(m_model, MarkerCommand::forModel(m_model), this);
    return *m_markers;
}

} // namespace vantrel

/*
 * Moves a QLab cue to the time kept in a marker, or only selects that cue. runMarkerCommand logs
 * the record, goes through its refusals and then takes one of three paths: loadActionAt for a cue
 * that is already held, a panic and a delayed loadAt when another cue is, or loadAt at once when
 * nothing is. Each path ends by selecting the cue. The delayed path finishes in finishDelayedLoad,
 * run by a task kept in m_pending.
 */
#include "operator/MarkerCommand.h"

#include "shared/OSCMessage.h"
#include "show/OSCManager.h"
#include "show/markers/MarkerRecord.h"
#include "show/replies/ReplyAddress.h"

#include "shared/KeyNumber.h"
#include "shared/Scheduler.h"
#include "shared/ThreadCheck.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>

namespace vantrel {

bool isCueBusy(const std::vector<PlayingCue>& playingCues, bool activeRunning, bool activePaused,
               bool activePanicking)
{
    // The active cue's flags count only when the list is empty. With one paused cue listed the
    // answer is false, even if activeRunning is true.
    if (playingCues.empty())
        return activeRunning && !activePaused && !activePanicking;
    return std::any_of(playingCues.begin(), playingCues.end(),
                       [](const PlayingCue& cue) { return cue.isRunning && !cue.isPaused; });
}

// Serves comparison only: " #12 " and "12" both become "12", and an absent number becomes empty.
// Commands are sent with the number as the record holds it.
QString normalizedCueNumber(const std::optional<QString>& number)
{
    if (!number)
        return {};
    QString text = number->trimmed();
    text.remove(QLatin1Char('#'));
    return text;
}

namespace {

// Why a cue number may not go into a command's address, as the log says it; empty when it may.
QString unsendableCueNumber(const QString& number)
{
    if (isSafeCueNumber(number))
        return {};
    // Names the first pattern character found; a number refused without one gets the general text
    // below.
    for (const QChar c : number) {
        if (addressPatternCharacters.contains(c))
            return QStringLiteral("CUE 编号含有 \"%1\"").arg(c);
    }
    return QStringLiteral("CUE 编号含有控制字符、首尾空白或超过 256 个字符");
}

} // namespace

MarkerCommand& MarkerCommand::forModel(OSCManager& model)
{
    // The constructor makes the model the parent, so the model owns the command and this search
    // finds it again: one per model.
    if (auto* existing = model.findChild<MarkerCommand*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new MarkerCommand(model);
}

MarkerCommand::MarkerCommand(OSCManager& model)
    : QObject(&model)
    , m_model(model)
    , m_sink(&MarkerCommand::printToStandardOutput)
{
}

MarkerCommand::~MarkerCommand() = default;

void MarkerCommand::setLogSink(LogSink sink)
{
    // An empty sink falls back to standard output, so log() can call m_sink without a check.
    m_sink = sink ? std::move(sink) : LogSink(&MarkerCommand::printToStandardOutput);
}

void MarkerCommand::printToStandardOutput(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    // Flushed after each line, so the log appears at once even when the output is a pipe.
    std::fflush(stdout);
}

void MarkerCommand::log(const QString& line) const
{
    m_sink(line);
}

// Checks neither the mode nor busy cues, unlike runMarkerCommand, because it sends no load and no
// panic.
void MarkerCommand::sendSelectCommand(const MarkerRecord& record)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (!record.cueNumber || record.cueNumber->isEmpty()) {
        log(QStringLiteral("❌ [Marker] 错误: CUE 编号为空，无法发送 select 命令"));
        return;
    }
    if (const QString why = unsendableCueNumber(*record.cueNumber); !why.isEmpty()) {
        log(QStringLiteral("❌ [Marker] 错误: ") + why + QStringLiteral("，无法发送 select 命令"));
        return;
    }
    log(QStringLiteral("  → 选中 marker 记录，发送 select 命令选中 CUE: ") + *record.cueNumber);
    m_model.selectCue(*record.cueNumber);
}

void MarkerCommand::runMarkerCommand(const MarkerRecord& record)
{
    VANTREL_ASSERT_MAIN_THREAD();
    const QString nil = QStringLiteral("nil");
    log(QStringLiteral("🎯 [Marker] 执行 marker 命令"));
    log(QStringLiteral("  Marker 记录:"));
    log(QStringLiteral("    CUE 名称: ") + record.cueName);
    log(QStringLiteral("    CUE 编号: ") + record.cueNumber.value_or(nil));
    log(QStringLiteral("    Marker 名称: ") + record.markerName);
    log(QStringLiteral("    Marker 编号: ") + QString::number(record.markerNumber));
    log(QStringLiteral("    已播放时间: ") + keyNumber(record.elapsedTime) + QStringLiteral(" 秒"));

    if (!record.cueNumber || record.cueNumber->isEmpty()) {
        log(QStringLiteral("❌ [Marker] 错误: CUE 编号为空"));
        return;
    }
    const QString& cueNumber = *record.cueNumber;
    if (m_model.showMode.get() == ShowMode::performance) {
        log(QStringLiteral("❌ [Marker] 演出模式，不切换时间点"));
        return;
    }
    const std::vector<PlayingCue>& playing = m_model.playingCues.get();
    const bool running = m_model.activeCueIsRunning.get();
    const bool paused = m_model.activeCueIsPaused.get();
    // Past this check, any cue still in the list is paused or not running.
    if (isCueBusy(playing, running, paused, m_model.activeCueIsPanicking.get())) {
        log(QStringLiteral("❌ [Marker] 错误: CUE 正在播放中，无法切换 marker 点"));
        return;
    }
    // Refused before anything is sent: a panic with nothing loaded after it would leave the
    // show stopped.
    if (const QString why = unsendableCueNumber(cueNumber); !why.isEmpty()) {
        log(QStringLiteral("❌ [Marker] 错误: ") + why + QStringLiteral("，无法发送 marker 命令"));
        return;
    }
    // Tested this early for the same reason as the number: once the panic is sent, it is too late
    // to refuse.
    if (!splitSeconds(record.elapsedTime)) {
        log(QStringLiteral("❌ [Marker] 错误: 时间点无法发送给 QLab"));
        return;
    }

    const std::optional<QString>& activeNumber = m_model.activeCueTargetNumber.get();
    log(QStringLiteral("  CUE 状态:"));
    log(QStringLiteral("    当前播放的 CUE 编号: ") + activeNumber.value_or(nil));
    log(QStringLiteral("    目标 CUE 编号: ") + cueNumber);
    log(QStringLiteral("    是否正在播放: ") + QLatin1String(running ? "true" : "false"));
    log(QStringLiteral("    是否暂停: ") + QLatin1String(paused ? "true" : "false"));

    const QString target = normalizedCueNumber(cueNumber);
    const bool sameAsActive = normalizedCueNumber(activeNumber) == target;
    // The target is held when it is in the list, or when it is the active cue and that cue is
    // paused or running. A matching active number alone is not enough.
    const bool heldByQLab = std::any_of(playing.begin(), playing.end(),
                                        [&target](const PlayingCue& cue) {
                                            return normalizedCueNumber(cue.number) == target;
                                        }) ||
                            (sameAsActive && (paused || running));
    if (heldByQLab) {
        log(QStringLiteral("  → 使用 loadActionAt 命令"));
        m_model.loadCueActionAt(cueNumber, record.elapsedTime);
        m_model.selectCue(cueNumber);
        return;
    }

    // Something other than the target is held, such as cue 3 paused while the marker belongs to
    // cue 7.
    if (!playing.empty() || paused || running) {
        log(QStringLiteral("  → 先停下当前 CUE"));
        m_model.sendWorkspaceCommand(QStringLiteral("panic"));
        // Tasks that are done are cleared here so the list does not grow with every marker. Those
        // still waiting stay, and their loads still go out.
        std::erase_if(m_pending, [](const auto& task) { return !task->isActive(); });
        // The number and the time are captured as copies, because the record is only a reference
        // and may be gone when the task runs.
        m_pending.push_back(m_model.scheduler().schedule(
            toDuration(delayAfterPanic), [this, cueNumber, elapsed = record.elapsedTime] {
                finishDelayedLoad(cueNumber, elapsed);
            }));
        return;
    }

    log(QStringLiteral("  → 使用 loadAt 命令"));
    m_model.loadCueAt(cueNumber, record.elapsedTime);
    m_model.selectCue(cueNumber);
}

// The number and the time were checked before the panic. Only the mode is read again, as it can
// change during the delay.
void MarkerCommand::finishDelayedLoad(const QString& cueNumber, double elapsed)
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Performance mode never moves QLab's position, even when it began while QLab stopped.
    if (m_model.showMode.get() == ShowMode::performance) {
        log(QStringLiteral("❌ [Marker] 演出模式，不切换时间点"));
        return;
    }
    log(QStringLiteral("  → 使用 loadAt 命令"));
    m_model.loadCueAt(cueNumber, elapsed);
    m_model.selectCue(cueNumber);
}

} // namespace vantrel

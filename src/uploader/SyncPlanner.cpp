/*
 * Works out what a sync pass has to do from the file facts, sent records and targets handed to it,
 * without any I/O of its own. The listed paths are compared with the watched keys, a target's
 * record is rebuilt from its inventory, and from the records come the changed paths, the send list
 * and the closing status. Records are edited in place by forget and takeNeeded and read by
 * changedPaths, so changedPaths has to run after them to see what they struck out.
 */
#include "uploader/SyncPlanner.h"

#include "waveform/PathVariants.h"

#include <algorithm>

namespace uploader::sync {
namespace {

QString number(qsizetype n)
{
    return QString::number(n);
}

// The fingerprint of a listed path with a file here; none when it has none.
const QString* currentFingerprint(const FileFactsByPath& facts, const QString& path)
{
    const auto it = facts.constFind(path);
    // An unknown path, a missing file and a file without a fingerprint all give null, so the
    // caller needs one test. The pointer reaches into facts and holds as long as that hash is not
    // modified.
    if (it == facts.constEnd() || !it->exists || !it->fingerprint)
        return nullptr;
    return &*it->fingerprint;
}

} // namespace

QString pathKey(const QString& path)
{
    return vantrel::canonicalText(path);
}

PathChanges comparePaths(const QStringList& paths, const QSet<QString>& watched)
{
    PathChanges changes;
    QSet<QString> listed;
    for (const QString& path : paths) {
        const QString key = pathKey(path);
        // The key is noted for watched paths too, because the second loop takes a watched key not
        // noted here as removed. A path listed in another Unicode form has the same key and so
        // counts as neither added nor removed.
        listed.insert(key);
        if (!watched.contains(key))
            changes.added.append(path);
    }
    for (const QString& key : watched)
        if (!listed.contains(key))
            changes.removed.append(key);
    // A QSet has no fixed order; sorting gives the same result from pass to pass.
    changes.removed.sort();
    return changes;
}

void forget(SentRecords& records, const QStringList& paths)
{
    for (auto& [id, record] : records)
        for (const QString& path : paths)
            record.remove(pathKey(path));
}

TargetRecord recordFromInventory(const QStringList& paths, const QHash<QString, QString>& inventory,
                                 const FileFactsByPath& facts, const TargetRecord& previous)
{
    QHash<QString, int> pathsPerName;
    for (const QString& path : paths)
        ++pathsPerName[vantrel::waveformFileName(path)];

    TargetRecord record;
    for (const QString& path : paths) {
        const auto fingerprint = facts.value(path).fingerprint;
        if (!fingerprint)
            continue;
        const QString name = vantrel::waveformFileName(path);
        if (name.isEmpty())
            continue;
        const QString key = pathKey(path);
        const auto held = inventory.constFind(name);
        // A name the target does not list gets no entry, even if previous had one, so the file
        // counts as lacking and is sent again.
        if (held == inventory.constEnd())
            continue;
        // Say a/x.wav has fingerprint 1, b/x.wav has 2, and the inventory gives 2 for their shared
        // name. b is recorded with 2. a keeps its earlier entry: an earlier 1 leaves it unchanged,
        // while an earlier 0 differs from 1 and gets it sent.
        if (*held == *fingerprint)
            record.insert(key, *fingerprint);
        else if (pathsPerName.value(name) > 1 && previous.contains(key))
            record.insert(key, previous.value(key));
    }
    return record;
}

QStringList takeNeeded(SentRecords& records, const QString& targetId,
                       const QStringList& neededPaths, const QStringList& paths,
                       const FileFactsByPath& facts)
{
    QStringList taken;
    // This return comes before records[targetId], which creates an entry; passOutcome would then
    // take a target without a record for a known one.
    if (neededPaths.isEmpty())
        return taken;
    QSet<QString> names;
    for (const QString& needed : neededPaths) {
        const QString name = vantrel::waveformFileName(needed);
        if (!name.isEmpty())
            names.insert(name);
    }
    TargetRecord& record = records[targetId];
    for (const QString& path : paths) {
        if (!names.contains(vantrel::waveformFileName(path)) || !facts.value(path).exists)
            continue;
        taken.append(path);
        // If the entry stayed, it could still match the file's fingerprint, and changedPaths would
        // count the file as held although the target asked for it.
        record.remove(pathKey(path));
    }
    return taken;
}

QStringList changedPaths(const QStringList& paths, const FileFactsByPath& facts,
                         const std::vector<VantrelTarget>& targets, const SentRecords& records)
{
    QStringList changed;
    for (const QString& path : paths) {
        const QString* fingerprint = currentFingerprint(facts, path);
        if (!fingerprint)
            continue;
        const QString key = pathKey(path);
        // With no targets the loop below does not run, so this start value makes each file with a
        // fingerprint count as changed.
        bool lacking = targets.empty();
        for (const VantrelTarget& target : targets) {
            const auto record = records.find(target.id);
            if (record == records.end() || !record->second.contains(key) ||
                record->second.value(key) != *fingerprint) {
                lacking = true;
                break;
            }
        }
        if (lacking)
            changed.append(path);
    }
    return changed;
}

QStringList sendList(const QStringList& changed, const QStringList& needed)
{
    QStringList send = changed;
    // Repeats are checked by path text and among the needed paths only: changed a, b with needed
    // b, c, c gives a, b, c.
    QSet<QString> listed(changed.begin(), changed.end());
    for (const QString& path : needed)
        if (!listed.contains(path)) {
            listed.insert(path);
            send.append(path);
        }
    return send;
}

QString summaryText(int fileCount, int targetCount, int removedCount)
{
    const int machines = std::max(targetCount, 1);
    if (removedCount > 0)
        return QStringLiteral("值守中：已同步 ") + number(fileCount) + QStringLiteral(" 个到 ") +
               number(machines) + QStringLiteral(" 台，去掉 ") + number(removedCount) +
               QStringLiteral(" 个");
    return QStringLiteral("值守中：已同步 ") + number(fileCount) + QStringLiteral(" 个波形到 ") +
           number(machines) + QStringLiteral(" 台 Vantrel");
}

PassOutcome passOutcome(const PassState& state)
{
    PassOutcome outcome;
    const SentRecords empty;
    const SentRecords& records = state.records ? *state.records : empty;
    if (!state.send.isEmpty() && !state.targets.empty()) {
        outcome.send = true;
        outcome.phase = SyncPhase::working;
        const bool someTargetUnknown =
            std::any_of(state.targets.begin(), state.targets.end(),
                        [&](const VantrelTarget& t) { return !records.contains(t.id); });
        // The first reason that applies gives the text, so a target's request hides the others,
        // and the last text is left for known targets with no added files.
        if (!state.needed.isEmpty())
            outcome.status = QStringLiteral("Vantrel 缺波形，正在补传 ") +
                             number(state.needed.size()) + QStringLiteral(" 个…");
        else if (records.empty())
            outcome.status = QStringLiteral("正在发送 ") + number(state.send.size()) +
                             QStringLiteral(" 个波形到 ") +
                             number(qsizetype(state.targets.size())) + QStringLiteral(" 台…");
        else if (state.addedCount > 0)
            outcome.status = QStringLiteral("发现 ") + number(state.addedCount) +
                             QStringLiteral(" 个新文件，正在更新…");
        else if (someTargetUnknown)
            outcome.status = QStringLiteral("发现新的 Vantrel，正在补传…");
        else
            outcome.status = QStringLiteral("文件有变化，正在更新 ") + number(state.send.size()) +
                             QStringLiteral(" 个…");
        return outcome;
    }
    // Files wait but there is no target, as the branch above took the other case.
    if (!state.send.isEmpty()) {
        outcome.status = QStringLiteral("值守中：正在等 Vantrel…（有 ") +
                         number(state.send.size()) + QStringLiteral(" 个待更新）");
        outcome.phase = SyncPhase::failed;
        return outcome;
    }
    const int targetCount = int(state.targets.size());
    if (state.paths.isEmpty()) {
        outcome.status = QStringLiteral("值守中：工程里还没有音频文件");
        outcome.phase = SyncPhase::done;
    } else if (state.removedCount > 0) {
        // Tested before the phase, so a removal is reported and ends in done even from working or
        // choose.
        outcome.status = summaryText(int(state.paths.size()), targetCount, state.removedCount);
        outcome.phase = SyncPhase::done;
    } else if (state.phase != SyncPhase::working && state.phase != SyncPhase::choose) {
        outcome.status = summaryText(int(state.paths.size()), targetCount, 0);
        outcome.phase = SyncPhase::done;
    }
    return outcome;
}

} // namespace uploader::sync

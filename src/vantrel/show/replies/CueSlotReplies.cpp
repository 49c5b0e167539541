/*
 * Carries replies about the active and the playhead cue into the model's cache and sends the
 * queries that follow from them. A write is a function handed to the model; what it finds out,
 * such as whether a value changed, is kept in locals and acted on after the write. store() pairs a
 * write with a refresh, and changeCueNumber() refreshes last, once its queries are sent.
 */
#include "show/replies/CueSlotReplies.h"

#include "show/replies/CueSlotWrites.h"
#include "show/OSCManager.h"
#include "show/replies/ReplyValues.h"

#include "shared/MainThread.h"

namespace vantrel {

CueSlotReplies::CueSlotReplies(OSCManager& model)
    : m_model(model)
{
}

Clock::TimePoint CueSlotReplies::now() const
{
    return m_model.clock().now();
}

void CueSlotReplies::refresh()
{
    m_model.requestRefreshIfCacheChanged();
}

void CueSlotReplies::store(const std::function<void(CueDataCache&)>& write)
{
    m_model.updateDataCache(write);
    refresh();
}

void CueSlotReplies::changeCueNumber(const ReplyAddress& address,
                                     const std::optional<QString>& number, Form form)
{
    const CueSlot slot = address.slot;
    if (!number || number->isEmpty()) {
        store([slot](CueDataCache& cache) { clearTargetNumber(cache, slot); });
        return;
    }

    bool same = false;
    std::optional<QString> workspaceId;
    m_model.updateDataCache([&](CueDataCache& cache) {
        const auto& current =
            slot == CueSlot::active ? cache.activeCueTargetNumber : cache.playheadCueTargetNumber;
        // Compared before setTargetNumber overwrites the stored number; compared afterwards, a new
        // number would look like a repeat and its follow-up queries would not be sent.
        same = current == *number;
        setTargetNumber(cache, slot, *number);
        workspaceId = cache.workspaceId;
    });

    if (!same && address.isSlot()) {
        // With workspace id "W1" the playhead's file is asked for at
        // "/workspace/W1/cue/playhead/fileTarget", without one at "/cue/playhead/fileTarget".
        const QString prefix =
            workspaceId ? QLatin1String("/workspace/") + *workspaceId : QString();
        const QString cue =
            address.isActive() ? QStringLiteral("/cue/active") : QStringLiteral("/cue/playhead");
        m_model.send(prefix + cue + QLatin1String("/fileTarget"));
        // The times are asked by number, always without the workspace prefix; a number that
        // would change the address is not sent.
        if (isSafeAddressPart(*number)) {
            m_model.send(QLatin1String("/cue/") + *number + QLatin1String("/startTime"));
            m_model.send(QLatin1String("/cue/") + *number + QLatin1String("/endTime"));
        }
        if (address.isPlayhead()) {
            m_model.send(prefix + cue + QLatin1String("/type"));
            if (form == Form::jsonText)
                m_model.send(prefix + cue + QLatin1String("/uniqueID"));
        }
    }
    refresh();
}

void CueSlotReplies::storeFileUnlessNamed(CueSlot slot, const QString& path)
{
    const QString fileName = fileNameFromPath(path);
    // The name check and the file write share one cache update, so both work on the same state of
    // the slot.
    m_model.updateDataCache([&](CueDataCache& cache) {
        if (!slotHasName(cache, slot))
            writeFile(cache, slot, fileName, path);
    });
}

void CueSlotReplies::storePlayheadActionElapsed(double seconds)
{
    bool changed = false;
    m_model.updateDataCache([&](CueDataCache& cache) {
        // Tested before the next line stores the value, after which the two would be equal.
        changed = cache.playheadCueActionElapsed != seconds;
        cache.playheadCueActionElapsed = seconds;
    });
    // A value the cache held already is published already: the UI tick publishes it too.
    if (changed)
        m_model.runOnMainForLink(
            [model = &m_model, seconds] { model->playheadCueActionElapsed = seconds; });
}

} // namespace vantrel

/*
 * Takes raw datagrams, splits JSON text from OSC packets and carries each JSON reply to the one
 * place that uses it. A reply passes a chain of takers, and the first that claims it ends the
 * chain: the workspace list, the first-cue step, the router, the property rows, then the name,
 * file and number handling. Failed replies take their own path, where one reply can have several
 * effects. Values reach the display through the model's cache, written either by way of m_slots or
 * directly. The order of the chain matters, because later steps assume that the earlier ones
 * declined the reply.
 */
#include "show/replies/ReplyIntake.h"

#include "show/OSCManager.h"
#include "show/replies/CueSlotWrites.h"
#include "show/replies/ReplyValues.h"

#include "shared/JsonText.h"
#include "shared/MainThread.h"
#include "shared/ReplyCoercion.h"

#include <QStringDecoder>

#include <optional>

namespace vantrel {
namespace {

const QLatin1String addressKey("address");
const QLatin1String dataKey("data");
const QLatin1String statusKey("status");
const QLatin1String workspaceIdKey("workspace_id");

bool isWorkspacesAddress(const QString& address)
{
    return address.endsWith(QLatin1String("/workspaces")); // also "/workspaces" itself
}

} // namespace

ReplyIntake::ReplyIntake(OSCManager& model)
    : m_model(model)
    , m_slots(model)
    , m_packets(model, m_slots)
{
}

void ReplyIntake::handleDatagram(const QByteArray& datagram, ReplySource source)
{
    // Stateless makes a UTF-8 sequence cut off at the end count as an error instead of being held
    // for a next call. The result must be stored as a QString before hasError is asked, because
    // decode converts only when its result is turned into a string.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(datagram);
    if (!decoder.hasError() && text.trimmed().startsWith(QLatin1Char('{')))
        handleJSONReply(datagram, source);
    else
        m_packets.read(datagram, source); // an OSC message starts with its address, "/..."
}

void ReplyIntake::handleJSONReply(const QByteArray& datagram, ReplySource source)
{
    const auto reply = parseJSONObject(datagram);
    if (!reply)
        return;
    // One of the keys is enough, whatever its value, but only on the link and only after the text
    // has parsed as an object.
    if (source == ReplySource::link &&
        (reply->contains(addressKey) || reply->contains(workspaceIdKey) ||
         reply->contains(statusKey)))
        m_model.markReplyReceived();
    // A missing status, or one that is not text, reads as "" and so counts as success.
    if (reply->value(statusKey).toString() == QLatin1String("error"))
        handleErrorReply(*reply, source);
    else
        handleReply(*reply);
}

void ReplyIntake::handleReply(const QJsonObject& reply)
{
    const QString address = reply.value(addressKey).toString(); // "" when it is not a text
    const QJsonValue data = reply.value(dataKey);
    if (isWorkspacesAddress(address)) {
        m_model.handleWorkspacesReply(data);
        return;
    }
    // Offered before routing, so that a reply the first-cue step consumes does not also reach the
    // router or the cache.
    if (m_model.firstCueReplies().handleFirstCueReply(address, data, false))
        return;
    if (m_model.routeReply(reply, address))
        return;

    const ReplyAddress a = ReplyAddress::classify(address);
    if (applyProperty(a, reply))
        return;
    // A "type" reply stops here whatever its slot: for the playhead cue it is written, with no
    // type when the data is not text, and otherwise it changes nothing.
    if (!a.type) {
        applyNameFileOrNumber(a, reply);
    } else if (a.isPlayhead()) {
        const std::optional<QString> type =
            data.isString() ? std::optional(trimmedOfSpaces(data.toString())) : std::nullopt;
        m_slots.store([&](CueDataCache& cache) { writePlayheadType(cache, type); });
    }
}

// The property rows of a reply about the active or the playhead cue, in their order: the first
// row whose condition holds and whose value is usable acts. Answers whether the reply is done.
bool ReplyIntake::applyProperty(const ReplyAddress& a, const QJsonObject& reply)
{
    const QJsonValue data = reply.value(dataKey);
    // The conversions are functions so that a row converts the data only after its address
    // condition holds.
    const auto number = [&] { return coerceDouble(data); };
    const auto boolean = [&] { return replyBoolean(data); };
    const Clock::TimePoint t = m_slots.now();
    // Answers true so that a row can store and finish in one return statement.
    auto store = [&](const auto& write) {
        m_slots.store(write);
        return true;
    };

    // This pattern repeats below: a row with an unusable value does not return, so the reply goes
    // on to the later rows and may end as not handled.
    if (a.isNumberedCueElapsed()) {
        if (const auto v = number()) {
            m_slots.storePlayheadActionElapsed(*v);
            return true;
        }
    }
    // Needs no slot and ends the reply even when no number could be read from it; the whole
    // address goes along in a.
    if (a.cueTargetNumber) {
        m_slots.changeCueNumber(a, replyCueNumber(data, reply.value(addressKey)),
                                CueSlotReplies::Form::jsonText);
        return true;
    }
    if (a.armed && a.isPlayhead()) {
        if (const auto b = boolean())
            return store([b](CueDataCache& c) { c.playheadCueArmed = *b; });
    }
    if (a.percentActionElapsed && a.isActive()) {
        if (const auto v = number())
            return store([v](CueDataCache& c) { c.activeCuePercentElapsed = elapsedFraction(*v); });
    }
    // Needs no slot either. The full address is handed over with the value, since it alone tells
    // whose time this is and whether it is the start or the end.
    if (a.startTime || a.endTime) {
        if (const auto v = number()) {
            m_model.storeStartEndTime(a.text, *v);
            m_slots.refresh();
            return true;
        }
    }
    // The number is only a test here; the model gets the raw data.
    if (a.continueMode && a.isPlayhead() && number()) {
        m_model.storePlayheadContinueMode(data);
        return true;
    }
    if (a.continueMode && a.isActive()) {
        if (const auto n = replyInteger(data))
            return store([n](CueDataCache& c) { c.activeCueContinueMode = *n; });
    }
    // Claims the reply whatever its value, unlike the active duration below, which passes an
    // unusable value on.
    if (a.duration && a.isPlayhead()) {
        m_model.storePlayheadDuration(data); // a value that is not a number changes nothing
        return true;
    }
    if (a.duration && a.isActive()) {
        if (const auto v = number())
            return store([v, t](CueDataCache& c) { writeActiveDuration(c, *v, t); });
    }
    if (a.infiniteLoop && a.isActive()) {
        if (const auto b = boolean())
            return store([b](CueDataCache& c) { c.activeCueInfiniteLoop = *b; });
    }
    if (a.isRunning && a.isActive()) {
        if (const auto b = boolean())
            return store([b, t](CueDataCache& c) { writeActiveRunning(c, *b, t); });
    }
    if (a.isPaused && a.isActive()) {
        if (const auto b = boolean())
            return store([b, t](CueDataCache& c) { writeActivePaused(c, *b, t); });
    }
    if (a.isPanicking && a.isActive()) {
        if (const auto b = boolean())
            return store([b, t](CueDataCache& c) { writeActivePanicking(c, *b, t); });
    }
    if (a.actionElapsed && a.isActive()) {
        if (const auto v = number())
            return store([v, t](CueDataCache& c) { writeActiveElapsed(c, *v, t); });
    }
    return false;
}

void ReplyIntake::applyNameFileOrNumber(const ReplyAddress& a, const QJsonObject& reply)
{
    const CueSlot slot = a.slot;
    const Clock::TimePoint t = m_slots.now();
    const QJsonValue name = reply.value(QLatin1String("name"));
    const QJsonValue data = reply.value(dataKey);
    const QJsonValue number = reply.value(QLatin1String("number"));

    // This "name" is a key of the reply object itself, beside "data". A file target reply skips
    // it, so that its path is read from the data.
    if (name.isString() && !a.fileTarget) {
        const QString n = trimmedOfSpaces(name.toString());
        bool unchanged = false;
        m_model.updateDataCache([&](CueDataCache& cache) {
            const auto& current = a.isActive() ? cache.activeCueName : cache.playheadCueName;
            // Compared before writeName replaces the old name. No stored name and an empty new one
            // count as unchanged, so neither asks for a refresh.
            unchanged = current ? n == *current : n.isEmpty();
            writeName(cache, slot, n, t);
        });
        if (a.isActive() && !unchanged)
            m_slots.refresh();
        return;
    }
    // Text in the data ends the reply even when the address names neither a file nor a name; only
    // empty or non-text data lets the number be tried.
    if (data.isString() && !data.toString().isEmpty()) {
        if (a.fileTarget) {
            m_slots.storeFileUnlessNamed(slot, data.toString());
        } else if (a.endsWithName()) {
            const QString n = trimmedOfSpaces(data.toString());
            m_slots.store([&](CueDataCache& cache) { writeName(cache, slot, n, t); });
        }
        return;
    }
    if (number.isString()) {
        // The text "12" becomes "Cue #12"; a JSON number 12 is ignored.
        const QString text = QLatin1String("Cue #") + number.toString();
        m_model.updateDataCache(
            [&](CueDataCache& cache) { writeNumberedName(cache, slot, text, t); });
    }
}

void ReplyIntake::handleErrorReply(const QJsonObject& reply, ReplySource source)
{
    const QJsonValue addressValue = reply.value(addressKey);
    const QString address = addressValue.toString();
    // The first-cue step sees failures as well, marked by the last argument; if it consumes one,
    // nothing below runs.
    if (m_model.firstCueReplies().handleFirstCueReply(address, reply.value(dataKey), true))
        return;
    // The crawls learn of their failed requests.
    if (address.contains(QLatin1String("valuesForKeys")) ||
        address.contains(QLatin1String("/children/")) ||
        address.contains(QLatin1String("cueLists/uniqueIDs")))
        m_model.routeReply(reply, address);
    if (source == ReplySource::stream)
        return; // a crawl's question: nothing about the cues on display or the workspace
    const ReplyAddress a = ReplyAddress::classify(address);
    // QLab has no active cue: none runs, is paused or panics.
    if ((a.isRunning || a.isPaused || a.isPanicking) && a.isActive())
        m_slots.store(clearActiveRunState);

    // Whether or not the model takes the id, a reply with a workspace id ends here. The target
    // number reset and the error display below are reached only without one.
    const QJsonValue id = reply.value(workspaceIdKey);
    if (id.isString()) {
        // QLab answered from a workspace it has open: show that it loads and ask for its cues.
        if (m_model.takeWorkspaceId(id.toString())) {
            // The function holds its own copy of the id and a pointer to the model, not references
            // into the reply, because it may run after this method has returned.
            m_model.runOnMainForLink([model = &m_model, workspaceId = id.toString()] {
                model->showWorkspaceLoading(workspaceId);
            });
        }
        return;
    }
    // Without an address there is no cue to reset and nothing to show.
    if (!addressValue.isString())
        return;
    if (address.contains(QLatin1String("cueTargetNumber"))) {
        m_slots.store([&address](CueDataCache& cache) {
            if (address.contains(QLatin1String("/playhead")))
                cache.playheadCueTargetNumber.reset();
            else if (address.contains(QLatin1String("/active")))
                cache.activeCueTargetNumber.reset();
        });
    }
    m_model.runOnMainForLink([model = &m_model, address] {
        model->showReplyError(address.endsWith(QLatin1String("/name")), address);
    });
}

} // namespace vantrel

/*
 * Sorts one reply by its address and hands its data to the parts of the show model that want it.
 * route tries its steps in a fixed order, from the special addresses to the general ones, and the
 * first match claims the reply. The playhead's id, values and single properties are written here
 * into the shared data cache; crawls, playing cues and the preload get theirs through calls. A new
 * playhead id also sends requests, whose answers come back through the single-property step. While
 * the cache says that the next cue follows an auto-follow cue, answers about the playhead itself
 * are dropped.
 */
#include "show/replies/ReplyRouter.h"

#include "show/OSCManager.h"
#include "show/crawls/PreloadCrawl.h"
#include "show/link/QLabPoller.h"
#include "show/playing/ContainerCues.h"
#include "show/replies/CueSlotWrites.h"
#include "show/replies/ReplyAddress.h"
#include "show/replies/ReplyValues.h"

#include "shared/JsonText.h"
#include "shared/QLabCueLists.h"
#include "shared/ReplyCoercion.h"

namespace vantrel {
namespace {

bool has(const QString& text, QLatin1String part)
{
    return text.contains(part);
}

// "valuesForKeysWithArguments" also contains "valuesForKeys", so it has to be ruled out by name.
bool isPlayheadValues(const QString& a)
{
    return has(a, QLatin1String("/playhead/")) && has(a, QLatin1String("valuesForKeys")) &&
           !has(a, QLatin1String("WithArguments"));
}

// Also true for "/children/valuesForKeys" addresses, which is why route tests for those first.
bool isCueValues(const QString& a)
{
    return has(a, QLatin1String("valuesForKeys")) && !has(a, QLatin1String("WithArguments")) &&
           !has(a, QLatin1String("/playhead/"));
}

// A cue number as the next cue's target number: trimmed; none for "", "none", "playhead" and
// "active" in any letter case.
std::optional<QString> targetNumber(const QJsonValue& value)
{
    const QString number = coerceString(value).value_or(QString()).trimmed();
    const QString lower = number.toLower();
    if (number.isEmpty() || lower == QLatin1String("none") || lower == QLatin1String("playhead") ||
        lower == QLatin1String("active"))
        return std::nullopt;
    return number;
}

std::optional<QString> nonEmptyText(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// A cue's unique id, trimmed: none when empty or "none" in any case.
std::optional<QString> cueID(const QJsonValue& value)
{
    const QString id = coerceString(value).value_or(QString()).trimmed();
    if (id.isEmpty() || id.toLower() == QLatin1String("none"))
        return std::nullopt;
    return id;
}

// Whether playhead values name a cue other than the one the cache holds (by id or number).
bool namesAnotherPlayheadCue(const CueDataCache& cache, const QJsonObject& v)
{
    // An id that is missing, empty or "none" proves nothing, so the number decides. An id counts
    // as another cue when the cache holds none yet.
    const auto id = cueID(v.value(QLatin1String("uniqueID")));
    if (id && id != cache.playheadCueID)
        return true;
    // A number that is present but empty reads as none: against a cached "12" that is another cue,
    // against no cached number it is the same.
    return v.contains(QLatin1String("number")) &&
           targetNumber(v.value(QLatin1String("number"))) != cache.playheadCueTargetNumber;
}

// A duration of the next cue: above 0, else none.
std::optional<double> positive(double value)
{
    return value > 0 ? std::optional(value) : std::nullopt;
}

// A start or end time of the next cue: 0 or above, else none.
std::optional<double> notNegative(double value)
{
    return value >= 0 ? std::optional(value) : std::nullopt;
}

} // namespace

ReplyRouter::ReplyRouter(OSCManager& model, PreloadCrawl& preload, ContainerCues& containers)
    : m_model(model)
    , m_preload(preload)
    , m_containers(containers)
{
}

// Works with two addresses: a is the one inside the reply, or the message address when that is
// missing or empty; p is always the message address. True means claimed, which includes replies
// dropped on purpose, so that the caller does not treat them as left over.
bool ReplyRouter::route(const QJsonObject& reply, const QString& messageAddress)
{
    const QString replyAddress = reply.value(QLatin1String("address")).toString();
    const QString& a = replyAddress.isEmpty() ? messageAddress : replyAddress;
    const QString& p = messageAddress;
    const QJsonValue status = reply.value(QLatin1String("status"));
    const bool isError = status.isString() && status.toString() == QLatin1String("error");
    const QJsonValue data = reply.value(QLatin1String("data"));
    // Runs before any step, so it also sees replies that a step below claims and drops.
    if (!isError)
        m_containers.noteReply(a, data);
    auto followNextActive = [this] {
        return m_model.readCache([](const CueDataCache& c) { return c.followNextActive; });
    };

    // 1: the playhead's values, unless the next cue follows an auto-follow cue.
    if (isPlayheadValues(a) || isPlayheadValues(p)) {
        // The flag is read afresh for each reply. Even when the values are not applied the reply
        // is claimed.
        if (!followNextActive() && !isError)
            applyPlayheadValues(data);
        return true;
    }
    // 2: a container's children with their values.
    const QLatin1String childValues("/children/valuesForKeys");
    // Must come before step 3, whose test matches these addresses too and would take a container's
    // children for the values of one cue. The address handed on is the one that matched.
    if (has(a, childValues) || has(p, childValues)) {
        m_model.timelineCrawlReplies().handleTimelineChildValues(has(a, childValues) ? a : p, data,
                                                                 isError);
        return true;
    }
    // 3: one cue's values; those of the follow-next cue are the next cue's.
    if (isCueValues(a) || isCueValues(p)) {
        auto cueID = cueIDFromAddress(a);
        if (!cueID)
            cueID = cueIDFromAddress(p);
        // The crawl hears of failures as well; without an id in either address the reply is
        // claimed and nothing happens.
        if (cueID)
            m_model.timelineCrawlReplies().handleTimelineCueValues(*cueID, data, isError);
        const auto followNextCueID =
            m_model.readCache([](const CueDataCache& c) { return c.followNextCueID; });
        // The ids are compared without regard to case, so "ab1" matches "AB1". The follow-next
        // cue's values are written as the playhead's, which is why the playhead's own answers are
        // held off in steps 1 and 4.
        if (cueID && followNextCueID &&
            cueID->compare(*followNextCueID, Qt::CaseInsensitive) == 0 && !isError)
            applyPlayheadValues(data);
        return true;
    }
    // 4, 5: the playhead's id.
    if (isPlayheadIDAddress(a) || has(a, QLatin1String("/playhead/uniqueID"))) {
        // Data that cannot be read as text still counts here: it clears the stored playhead id.
        if (!followNextActive() && !isError)
            applyPlayheadID(coerceString(data));
        return true;
    }
    // 6: the active cue's id.
    if (has(a, QLatin1String("/cue/active/uniqueID")) ||
        a.endsWith(QLatin1String("/active/uniqueID"))) {
        if (!isError) {
            if (const auto id = coerceString(data))
                m_model.playingCueReplies().noteActiveCueID(*id);
        }
        return true;
    }
    // 7: the running cues.
    if (has(a, QLatin1String("runningCues")) || has(a, QLatin1String("runningOrPausedCues"))) {
        if (!isError) {
            // An answer that cannot be parsed changes nothing; only a parsed, empty list says that
            // nothing runs. An empty "runningCues" answer does not clear the flags, as it leaves
            // open whether a cue is paused.
            if (const auto records = parseRunningCues(data)) {
                m_model.playingCueReplies().applyRunningCueRecords(*records);
                // Nothing runs and nothing is paused: neither is the active cue. QLab answers
                // no active-cue query then, so nothing else would clear its flags.
                if (records->empty() && has(a, QLatin1String("runningOrPausedCues"))) {
                    m_model.updateDataCache(clearActiveRunState);
                    m_model.requestRefreshIfCacheChanged();
                }
            }
        }
        return true;
    }
    // 8: the cue lists with their cues.
    if (has(a, QLatin1String("/cueList")) && !has(a, QLatin1String("uniqueID"))) {
        m_model.micPlotCrawlReplies().handleMicPlotCueListsReply(data, isError);
        return true;
    }
    // 9: the ids of the cue lists.
    if (has(a, QLatin1String("cueLists/uniqueIDs"))) {
        routeCueLists(data, isError);
        return true;
    }
    // 10: a container's children.
    if (has(a, QLatin1String("/children/"))) {
        routeChildren(a, data, isError);
        return true;
    }
    // 11: one property of one cue.
    auto cueID = cueIDFromAddress(a);
    if (!cueID)
        cueID = cueIDFromAddress(p);
    // The only way to answer false: no step matched and neither address holds a cue id, as with
    // "/cue/active/duration".
    if (!cueID)
        return false;
    routeProperty(*cueID, a, data, isError);
    return true;
}

void ReplyRouter::routeCueLists(const QJsonValue& data, bool isError)
{
    // A failure reaches the two crawls as no list at all, and the preload is not told.
    if (isError) {
        m_model.micPlotCrawlReplies().handleMicPlotCueListIDsReply(std::nullopt);
        m_model.timelineCrawlReplies().handleTimelineCueLists(std::nullopt);
        return;
    }
    // Data that is not a list of ids becomes an empty list, so here the crawls cannot tell it from
    // a workspace without cue lists.
    const QStringList ids = parseIDList(data).value_or(QStringList());
    m_preload.handleCueListIDs(ids);
    m_model.micPlotCrawlReplies().handleMicPlotCueListIDsReply(ids);
    m_model.timelineCrawlReplies().handleTimelineCueLists(ids);
}

void ReplyRouter::routeChildren(const QString& address, const QJsonValue& data, bool isError)
{
    // No list means either a failed request or unreadable data. The timeline crawl can tell them
    // apart by isError, the mic plot crawl cannot, and the preload hears of neither.
    const std::optional<QStringList> ids = isError ? std::nullopt : parseIDList(data);
    m_model.micPlotCrawlReplies().handleMicPlotChildrenReply(address, ids);
    m_model.timelineCrawlReplies().handleTimelineChildIDs(address, ids, isError);
    if (ids && !isError)
        m_preload.handleChildIDs(*ids);
}

void ReplyRouter::routeProperty(const QString& cueID, const QString& address,
                                const QJsonValue& data, bool isError)
{
    // A refusal goes to the parts that may be waiting for an answer. The playhead fields and the
    // preload are left as they are.
    if (isError) {
        m_model.micPlotCrawlReplies().handleMicPlotValueReply(cueID, address, QJsonValue::Undefined,
                                                              true);
        m_model.playingCueReplies().notePropertyRefused(cueID, address);
        return;
    }
    // The id is copied out first, so the cache is not held while the parts below are called. With
    // no playhead cue stored the comparison is false.
    const auto playheadCueID =
        m_model.readCache([](const CueDataCache& c) { return c.playheadCueID; });
    // Not exclusive: the playhead cue may be crawled or playing too, so the same answer goes on to
    // the other parts.
    if (playheadCueID == cueID)
        applyPlayheadProperty(address, data);
    m_model.micPlotCrawlReplies().handleMicPlotValueReply(cueID, address, data, false);
    m_model.playingCueReplies().applyPlayingCueProperty(cueID, address, data);
    m_preload.handleProperty(cueID, address, data);
    // A pause or a stop shows without waiting for the next UI tick.
    if (address.endsWith(QLatin1String("/isRunning")) ||
        address.endsWith(QLatin1String("/isPaused")))
        m_model.requestRefresh();
}

void ReplyRouter::applyPlayheadID(const std::optional<QString>& value)
{
    // No value, blank text and "none" in any case all become no id, which the comparison below
    // treats like any other change.
    std::optional<QString> id = value ? std::optional(value->trimmed()) : std::nullopt;
    if (id && (id->isEmpty() || id->toLower() == QLatin1String("none")))
        id.reset();

    bool changed = false;
    std::optional<QString> workspaceId;
    // Both results are carried out of the update because the requests must be sent after it;
    // ReplyCache allows nothing to be sent under its lock.
    m_model.updateDataCache([&](CueDataCache& cache) {
        workspaceId = cache.workspaceId;
        // The same id again ends here, so a repeated answer neither drops the file nor sends the
        // requests once more.
        if (cache.playheadCueID == id)
            return;
        // Another cue: the last one's file goes (the new id's file is asked for below).
        cache.playheadCueID = id;
        forgetPlayheadFile(cache);
        changed = true;
    });
    if (!changed)
        return;
    // The id came from a reply and becomes part of an address: "A/name" would shift the parts
    // behind it. An id that is refused stays in the cache, but nothing is asked about it.
    if (id && workspaceId && isSafeAddressPart(*id)) {
        const QString cue = QLatin1String("/workspace/") + *workspaceId +
                            QLatin1String("/cue_id/") + *id + QLatin1Char('/');
        // The answers carry this cue id in their address and are applied only while it equals the
        // cached playhead id, so the id has to be stored before the requests go out.
        m_model.send(cue + QLatin1String("name"));
        for (const QString& key : QLabPoller::playheadPropertyKeys)
            m_model.send(cue + key);
    }
    m_model.requestRefresh();
}

void ReplyRouter::applyPlayheadValues(const QJsonValue& data)
{
    // The values come as a JSON object or as text that holds one; anything else is ignored.
    std::optional<QJsonObject> values;
    if (data.isObject())
        values = data.toObject();
    else if (data.isString())
        values = parseJSONObject(data.toString().toUtf8());
    if (!values)
        return;

    const QJsonObject& v = *values;
    // One update for all the values, so a reader does not see the new name beside the old number.
    // The test for another cue must run before the writes, as it compares with the old id and
    // number: cached "12" against "13" drops the file of "12", and a path in the same values is
    // stored afterwards.
    m_model.updateDataCache([&v](CueDataCache& cache) {
        // Values of another cue, or a cue whose file is answered empty: the last file goes. A cue
        // without a file leaves "fileTarget" out of its values, so only the change of cue tells.
        if (namesAnotherPlayheadCue(cache, v) ||
            (v.contains(QLatin1String("fileTarget")) &&
             !nonEmptyText(v.value(QLatin1String("fileTarget")))))
            forgetPlayheadFile(cache);
        // An empty name clears the stored one yet counts as received; a missing or non-text name
        // changes neither.
        if (const QJsonValue name = v.value(QLatin1String("name")); name.isString()) {
            const QString text = name.toString().trimmed();
            cache.playheadCueName = text.isEmpty() ? std::nullopt : std::optional(text);
            cache.playheadCueNameReceived = true;
        }
        // Presence decides: an empty number clears the stored one, a missing key leaves it.
        if (v.contains(QLatin1String("number")))
            cache.playheadCueTargetNumber = targetNumber(v.value(QLatin1String("number")));
        // A missing or "none" id leaves the stored one here, while applyPlayheadID clears it.
        if (const auto id = cueID(v.value(QLatin1String("uniqueID"))))
            cache.playheadCueID = id;
        if (const auto type = nonEmptyText(v.value(QLatin1String("type"))))
            cache.playheadCueType = type;
        if (const auto path = nonEmptyText(v.value(QLatin1String("fileTarget")))) {
            cache.playheadCueFilePath = path;
            cache.playheadCueFileName = fileNameFromPath(*path);
            cache.playheadCueFileTargetReceived = true;
        }
        if (const auto duration = coerceDouble(v.value(QLatin1String("duration"))))
            applyPlayheadDuration(cache, *duration);
        if (const auto armed = parseBool(v.value(QLatin1String("armed"))))
            cache.playheadCueArmed = armed;
        // Three cases: a readable mode is applied, an unreadable one clears the stored mode, a
        // missing key leaves it.
        if (v.contains(QLatin1String("continueMode"))) {
            if (const auto mode = coerceDouble(v.value(QLatin1String("continueMode"))))
                applyPlayheadContinueMode(cache, *mode);
            else
                cache.playheadCueContinueMode.reset();
        }
    });
    m_model.requestRefreshIfCacheChanged();
}

void ReplyRouter::applyPlayheadProperty(const QString& address, const QJsonValue& d)
{
    // The last part is compared as a whole, so a key without a branch below changes nothing.
    const QString key = lastAddressComponent(address);
    m_model.updateDataCache([&](CueDataCache& cache) {
        if (key == QLatin1String("name")) {
            // Unlike in applyPlayheadValues, a value that is not text counts as an empty name and
            // clears the stored one.
            const QString text = d.isString() ? d.toString().trimmed() : QString();
            cache.playheadCueName = text.isEmpty() ? std::nullopt : std::optional(text);
            cache.playheadCueNameReceived = true;
        } else if (key == QLatin1String("number")) {
            cache.playheadCueTargetNumber = targetNumber(d);
        } else if (key == QLatin1String("type")) {
            if (const auto type = nonEmptyText(d))
                cache.playheadCueType = type;
        } else if (key == QLatin1String("fileTarget")) {
            // An empty or non-text path leaves the stored file alone; path, file name and received
            // flag change together.
            if (const auto path = nonEmptyText(d)) {
                cache.playheadCueFilePath = path;
                cache.playheadCueFileName = fileNameFromPath(*path);
                cache.playheadCueFileTargetReceived = true;
            }
        } else if (key == QLatin1String("duration")) {
            // An unreadable value leaves the stored duration, while 0 or -1 clears it.
            if (const auto v = coerceDouble(d))
                cache.playheadCueDuration = positive(*v);
        } else if (key == QLatin1String("startTime")) {
            // Here and for the end time 0 is kept as a time and -1 clears the stored one.
            if (const auto v = coerceDouble(d))
                cache.playheadCueStartTime = notNegative(*v);
        } else if (key == QLatin1String("endTime")) {
            if (const auto v = coerceDouble(d))
                cache.playheadCueEndTime = notNegative(*v);
        } else if (key == QLatin1String("armed")) {
            if (const auto armed = parseBool(d))
                cache.playheadCueArmed = armed;
        } else if (key == QLatin1String("continueMode")) {
            // An unreadable mode leaves the stored one, where applyPlayheadValues would clear it.
            if (const auto mode = coerceDouble(d))
                applyPlayheadContinueMode(cache, *mode);
        }
    });
    m_model.requestRefreshIfCacheChanged();
}

} // namespace vantrel

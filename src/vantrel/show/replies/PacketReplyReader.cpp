/*
 * Reads one OSC datagram and applies its arguments to the reply cache. read() takes the address,
 * the type tags and then the arguments in tag order, moving one shared position through the bytes.
 * Numbers and truth values go to the properties flagged in the classified address; a text is
 * either parsed as a JSON object and offered to several handlers in turn, or applied as plain
 * text. A Packet carries the address and the pending text from argument to argument, and
 * closeName() looks at that text once the last one is read.
 */
#include "show/replies/PacketReplyReader.h"

#include "show/OSCManager.h"
#include "show/replies/CueSlotReplies.h"
#include "show/replies/CueSlotWrites.h"
#include "show/replies/ReplyValues.h"

#include "shared/JsonText.h"
#include "shared/OSCMessage.h"
#include "shared/ReplyCoercion.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vantrel {
namespace {

const QLatin1String dataKey("data");
const QLatin1String workspacesAddress("/workspaces");

// Does no bounds check: the caller must have made sure that four bytes are left at `position`. The
// bytes 00 00 01 00 give 256.
std::uint32_t readBigEndian32(const QByteArray& data, qsizetype position)
{
    return qFromBigEndian<std::uint32_t>(data.constData() + position);
}

} // namespace

// What one datagram's reading keeps: where it stands, the message address with its flags and
// the pending text (the first plain text, or the name or data text of a JSON argument).
struct PacketReplyReader::Packet {
    explicit Packet(const QByteArray& datagram)
        : data(datagram)
    {
    }
    // A reference, not a copy, so the datagram must outlive the Packet; in read() both last for
    // the one call.
    const QByteArray& data;
    ReplySource source = ReplySource::link;
    qsizetype position = 0;
    ReplyAddress address;
    bool startOrEnd = false;
    // Stays absent while only numbers and truth values arrive, so closeName() can tell that no
    // text came.
    std::optional<QString> pending;
};

PacketReplyReader::PacketReplyReader(OSCManager& model, CueSlotReplies& slotReplies)
    : m_model(model)
    , m_slots(slotReplies)
{
}

void PacketReplyReader::read(const QByteArray& datagram, ReplySource source)
{
    // OSC pads its strings to a multiple of four bytes, so a shorter datagram cannot hold even an
    // empty address.
    if (datagram.size() < 4)
        return;
    Packet packet(datagram);
    packet.source = source;
    const auto address = readOSCString(datagram, packet.position);
    if (!address)
        return;
    // Stands before the type tags are looked at, so a message that has an address but no arguments
    // counts as a reply too.
    if (!address->isEmpty() && source == ReplySource::link)
        m_model.markReplyReceived();
    packet.address = ReplyAddress::classify(*address);

    if (packet.position >= datagram.size())
        return; // no type tags
    const auto tags = readOSCString(datagram, packet.position);
    if (!tags || !tags->startsWith(QLatin1Char(',')))
        return;

    // A plain number or truth value counts for the flags of its own cue only; a start or end
    // time goes wherever the address's cue number leads.
    ReplyAddress& a = packet.address;
    const bool active = a.isActive();
    // The readers below act on these flags without asking for the slot again, and writes such as
    // writeActivePaused take no slot. Without this step a paused report for some numbered cue
    // would land on the active cue.
    a.isPaused = a.isPaused && active;
    a.isPanicking = a.isPanicking && active;
    a.isRunning = a.isRunning && active;
    a.infiniteLoop = a.infiniteLoop && active;
    a.percentActionElapsed = a.percentActionElapsed && active;
    a.armed = a.armed && a.isPlayhead();
    packet.startOrEnd = a.startTime || a.endTime;

    // A cut-off number or a string without its NUL or with bad UTF-8 ends the datagram: the
    // bytes after it belong to no argument we can trust, and a broken name reply is not an
    // answer without a name.
    for (const QChar tag : QStringView(*tags).sliced(1)) {
        // Worked out anew for each tag, because the arguments before it have moved the position.
        // With 2 bytes left it is false, and an i or f tag then ends the reading.
        const bool fourBytes = datagram.size() - packet.position >= 4;
        switch (tag.unicode()) {
        case 'i': {
            if (!fourBytes)
                return;
            // The same 32 bits read as signed: FF FF FF FF becomes -1.
            const auto value = static_cast<qint32>(readBigEndian32(datagram, packet.position));
            packet.position += 4;
            readInteger(packet, value);
            break;
        }
        case 'f': {
            if (!fourBytes)
                return;
            // Keeps the bits and changes only the type, so 3F 80 00 00 reads as 1.0; a numeric
            // cast would give 1065353216 instead.
            const auto value = std::bit_cast<float>(readBigEndian32(datagram, packet.position));
            // Moved on whatever readFloat makes of the value: a NaN is passed over there and the
            // next argument still starts at its own bytes.
            packet.position += 4;
            readFloat(packet, value);
            break;
        }
        // The value is the tag itself, so the position stays where it is.
        case 'T':
        case 'F':
            readBoolean(packet, tag == QLatin1Char('T'));
            break;
        case 's': {
            const auto text = readOSCString(datagram, packet.position);
            if (!text)
                return;
            readText(packet, *text);
            break;
        }
        default:
            break; // no bytes are read for other tags
        }
    }
    closeName(packet);
}

// Applies an integer to the properties the address names. The tests are independent, not a chain,
// so one number can serve more than one flag. For the truth values 0 is false and anything else
// true, -1 included. As a percentage, 25 gives 0.25, while 150 is held at 1.0 and -5 at 0.0.
void PacketReplyReader::readInteger(const Packet& packet, qint32 m)
{
    const ReplyAddress& a = packet.address;
    const Clock::TimePoint t = m_slots.now();
    if (a.infiniteLoop)
        m_slots.store([m](CueDataCache& c) { c.activeCueInfiniteLoop = m != 0; });
    if (a.continueMode && a.isPlayhead())
        m_model.storePlayheadContinueMode(QJsonValue(qint64(m)));
    if (a.continueMode && a.isActive())
        m_slots.store([m](CueDataCache& c) { c.activeCueContinueMode = m; });
    if (a.percentActionElapsed) // an integer is always a percentage, whatever its size
        m_slots.store(
            [m](CueDataCache& c) { c.activeCuePercentElapsed = std::clamp(m / 100.0, 0.0, 1.0); });
    if (a.isRunning)
        m_slots.store([m, t](CueDataCache& c) { writeActiveRunning(c, m != 0, t); });
    if (a.isPaused)
        m_slots.store([m, t](CueDataCache& c) { writeActivePaused(c, m != 0, t); });
    if (a.isPanicking)
        m_slots.store([m, t](CueDataCache& c) { writeActivePanicking(c, m != 0, t); });
    if (a.armed)
        m_slots.store([m](CueDataCache& c) { c.playheadCueArmed = m != 0; });
    // The integer 7 becomes the text "7", the form in which numbers are stored and compared.
    if (a.cueTargetNumber)
        m_slots.changeCueNumber(a, QString::number(m), CueSlotReplies::Form::oscPacket);
}

void PacketReplyReader::readFloat(const Packet& packet, float value)
{
    // NaN compares unequal to 0, so without this test a broken number would read as true for the
    // loop, paused and panicking flags.
    if (!std::isfinite(value))
        return;
    const double f = value;
    const ReplyAddress& a = packet.address;
    const Clock::TimePoint t = m_slots.now();
    if (a.infiniteLoop)
        m_slots.store([f](CueDataCache& c) { c.activeCueInfiniteLoop = f != 0; });
    if (a.continueMode && a.isPlayhead())
        m_model.storePlayheadContinueMode(QJsonValue(f));
    if (a.continueMode && a.isActive()) {
        // When integerPart yields nothing, the stored continue mode is left as it is.
        if (const auto n = integerPart(f))
            m_slots.store([n](CueDataCache& c) { c.activeCueContinueMode = *n; });
    }
    if (a.percentActionElapsed)
        m_slots.store([f](CueDataCache& c) { c.activeCuePercentElapsed = elapsedFraction(f); });
    // The model does this write itself, not m_slots.store(), so the refresh has to be asked for
    // separately. The whole address goes along because the cue it names decides where the time
    // belongs.
    if (packet.startOrEnd) {
        m_model.storeStartEndTime(a.text, f);
        m_slots.refresh();
    }
    if (a.isNumberedCueElapsed())
        m_slots.storePlayheadActionElapsed(f);
    if (a.isPaused)
        m_slots.store([f, t](CueDataCache& c) { writeActivePaused(c, f != 0, t); });
    if (a.isPanicking)
        m_slots.store([f, t](CueDataCache& c) { writeActivePanicking(c, f != 0, t); });
    if (a.duration && a.isPlayhead())
        m_model.storePlayheadDuration(QJsonValue(f));
    if (a.duration && a.isActive())
        m_slots.store([f, t](CueDataCache& c) { writeActiveDuration(c, f, t); });
    if (a.actionElapsed && a.isActive())
        m_slots.store([f, t](CueDataCache& c) { writeActiveElapsed(c, f, t); });
}

// Serves the three run flags, which read() has already narrowed to the active cue; a truth value
// for another property changes nothing here.
void PacketReplyReader::readBoolean(const Packet& packet, bool b)
{
    const ReplyAddress& a = packet.address;
    const Clock::TimePoint t = m_slots.now();
    if (a.isPaused)
        m_slots.store([b, t](CueDataCache& c) { writeActivePaused(c, b, t); });
    if (a.isPanicking)
        m_slots.store([b, t](CueDataCache& c) { writeActivePanicking(c, b, t); });
    if (a.isRunning)
        m_slots.store([b, t](CueDataCache& c) { writeActiveRunning(c, b, t); });
}

void PacketReplyReader::readText(Packet& packet, const QString& text)
{
    if (text.trimmed().startsWith(QLatin1Char('{'))) {
        if (const auto reply = parseJSONObject(text.toUtf8()))
            applyJSONArgument(packet, *reply, text);
        else
            applyPlainText(packet, text); // not JSON after all; never the pending text
        return;
    }
    // Only the first plain text is kept: after "Intro" and "Outro" pending is still "Intro".
    // applyPlainText runs for both, and takes a cue number from the text at hand but a type, id,
    // file or name from pending.
    if (!packet.pending)
        packet.pending = text;
    applyPlainText(packet, text);
}

// Offers a JSON reply to its possible takers in a fixed order: workspace list, first-cue step,
// router, property rows. The first that takes it ends the argument; what is left over goes on as
// plain text.
void PacketReplyReader::applyJSONArgument(Packet& packet, const QJsonObject& reply,
                                          const QString& text)
{
    const QString& messageAddress = packet.address.text;
    const QJsonValue workspaceId = reply.value(QLatin1String("workspace_id"));
    if (workspaceId.isString() && packet.source == ReplySource::link)
        m_model.takeWorkspaceId(workspaceId.toString());

    const bool isError = reply.value(QLatin1String("status")).toString() == QLatin1String("error");
    const QString replyAddress = reply.value(QLatin1String("address")).toString();
    // The reply's own address is preferred; the address of the OSC message stands in when it is
    // missing, empty or not a text.
    const QString address = replyAddress.isEmpty() ? messageAddress : replyAddress;
    const QJsonValue data = reply.value(dataKey);
    // Tested by its ending, so a prefixed form such as "/reply/workspaces" matches as well.
    if (address.endsWith(workspacesAddress) || messageAddress == workspacesAddress) {
        m_model.handleWorkspacesReply(data);
        return;
    }
    FirstCueReplies& firstCue = m_model.firstCueReplies();
    if (firstCue.handleFirstCueReply(address, data, isError))
        return;
    // A second try under the message address, made only when it differs, so that the same address
    // is not offered twice.
    if (address != messageAddress && firstCue.handleFirstCueReply(messageAddress, data, isError))
        return;
    // routeReply must stay the first operand: a stream reply still has to reach the router before
    // the second test ends it. With the operands swapped, a crawl's answer would be dropped
    // unrouted.
    if (m_model.routeReply(reply, messageAddress) || packet.source == ReplySource::stream)
        return; // a crawl's answer says nothing about the cues on display
    if (applyJSONProperty(packet, reply))
        return;

    // A name wins over a text in data, and either one replaces a pending text from an earlier
    // argument, unlike plain text, which only fills an absent one. With neither, the earlier
    // pending text stays.
    const QJsonValue name = reply.value(QLatin1String("name"));
    if (name.isString())
        packet.pending = name.toString();
    else if (data.isString())
        packet.pending = data.toString();
    // The raw JSON text is not taken for a cue number here: for such an address the target-number
    // row has already ended the argument.
    applyPlainText(packet, text);
}

// The property rows of a JSON argument, by the message address: the first row whose condition
// holds and whose value is usable acts. Answers whether the argument is done.
bool PacketReplyReader::applyJSONProperty(const Packet& packet, const QJsonObject& reply)
{
    const ReplyAddress& a = packet.address;
    const QJsonValue data = reply.value(dataKey);
    const auto number = [&] { return coerceDouble(data); };
    const auto boolean = [&] { return replyBoolean(data); };
    const Clock::TimePoint t = m_slots.now();
    // Answers true so that a row can write, refresh and end the argument in a single return
    // statement.
    auto store = [&](const auto& write) {
        m_slots.store(write);
        return true;
    };

    // A row whose value is not usable falls through to the rows below. If none of them takes the
    // reply, the caller goes on to treat it as text.
    if (a.infiniteLoop) {
        if (const auto b = boolean())
            return store([b](CueDataCache& c) { c.activeCueInfiniteLoop = *b; });
    }
    if (a.armed) {
        if (const auto b = boolean())
            return store([b](CueDataCache& c) { c.playheadCueArmed = *b; });
    }
    if (a.cueTargetNumber) {
        m_slots.changeCueNumber(a, replyCueNumber(data, reply.value(QLatin1String("address"))),
                                CueSlotReplies::Form::oscPacket);
        return true;
    }
    // number() serves only as a test here; the model is given the raw JSON value.
    if (a.continueMode && a.isPlayhead() && number()) {
        m_model.storePlayheadContinueMode(data);
        return true;
    }
    if (a.continueMode && a.isActive()) {
        if (const auto n = replyInteger(data))
            return store([n](CueDataCache& c) { c.activeCueContinueMode = *n; });
    }
    // Has to end here in both cases: falling through would leave the reply to rows and text
    // handling meant for other properties.
    if (a.isNumberedCueElapsed()) {
        if (const auto v = number())
            m_slots.storePlayheadActionElapsed(*v);
        return true; // also without a usable value
    }
    if (a.percentActionElapsed) {
        if (const auto v = number())
            return store([v](CueDataCache& c) { c.activeCuePercentElapsed = elapsedFraction(*v); });
    }
    if (packet.startOrEnd) {
        if (const auto v = number()) {
            m_model.storeStartEndTime(a.text, *v);
            m_slots.refresh();
            return true;
        }
    }
    // QLab has no active cue to answer about: none runs, is paused or panics.
    if ((a.isRunning || a.isPaused || a.isPanicking) &&
        reply.value(QLatin1String("status")).toString() == QLatin1String("error"))
        return store(clearActiveRunState);
    // An error status has been dealt with above, so from here on the three flag rows see only
    // replies without one.
    if (a.isRunning) {
        if (const auto b = boolean())
            return store([b, t](CueDataCache& c) { writeActiveRunning(c, *b, t); });
    }
    if (a.isPaused) {
        if (const auto b = boolean())
            return store([b, t](CueDataCache& c) { writeActivePaused(c, *b, t); });
    }
    if (a.isPanicking) {
        if (const auto b = boolean())
            return store([b, t](CueDataCache& c) { writeActivePanicking(c, *b, t); });
    }
    // Ends the argument whatever the value is, since the raw data goes to the model; the active
    // row below needs a usable number first.
    if (a.duration && a.isPlayhead()) {
        m_model.storePlayheadDuration(data);
        return true;
    }
    if (a.duration && a.isActive()) {
        if (const auto v = number())
            return store([v, t](CueDataCache& c) { writeActiveDuration(c, *v, t); });
    }
    if (a.actionElapsed && a.isActive() && data.isDouble()) { // a text is not read here
        if (const auto v = number())
            return store([v, t](CueDataCache& c) { writeActiveElapsed(c, *v, t); });
    }
    if (a.type) {
        if (a.isPlayhead()) {
            // Data that is not a text clears the stored type, whereas an empty plain text in
            // applyPlainText leaves it. For the active cue the type is not stored, but the
            // argument is still done.
            const std::optional<QString> type =
                data.isString() ? std::optional(trimmedOfSpaces(data.toString())) : std::nullopt;
            // `type` is captured by reference, which relies on the write having run before store()
            // returns. changeCueNumber relies on the same when it reads its locals after the
            // update.
            store([&type](CueDataCache& c) { writePlayheadType(c, type); });
        }
        return true;
    }
    return false;
}

// Applies a text to the first property that matches the address: cue number, type, playhead id,
// file target, then name. The cue-number, type and id branches come before the check for an absent
// pending text because each deals with that case itself.
void PacketReplyReader::applyPlainText(const Packet& packet, const QString& text)
{
    const ReplyAddress& a = packet.address;
    const std::optional<QString>& pending = packet.pending;
    if (a.cueTargetNumber) {
        // Uses the text at hand rather than pending, so with several texts each is applied in turn
        // and the last one stands.
        m_slots.changeCueNumber(a, trimmedOfSpaces(text), CueSlotReplies::Form::oscPacket);
        return;
    }
    if (a.type) {
        if (a.isPlayhead() && pending) {
            const QString type = trimmedOfSpaces(*pending);
            // A text of nothing but spaces is no type, and the one already stored is kept.
            if (!type.isEmpty()) {
                m_slots.store([&type](CueDataCache& c) { writePlayheadType(c, type); });
            }
        }
        return;
    }
    // Searched for anywhere in the address, since a reply prefix or a workspace can stand before
    // it.
    if (a.text.contains(QLatin1String("/playhead/uniqueID"))) {
        // While the next cue follows an auto-follow cue, QLab's playhead is not the next cue
        // (as in the router).
        if (!m_model.readCache([](const CueDataCache& c) { return c.followNextActive; }))
            m_model.applyPlayheadID(pending ? std::optional(pending->trimmed()) : std::nullopt);
        return;
    }
    if (!pending)
        return;
    // Pending goes on untrimmed, unlike a type or a name: spaces can be part of a path.
    if (a.fileTarget) {
        m_slots.storeFileUnlessNamed(a.slot, *pending);
        return;
    }
    if (a.endsWithName()) {
        const QString n = trimmedOfSpaces(*pending);
        const Clock::TimePoint t = m_slots.now();
        bool changed = false;
        m_model.updateDataCache([&](CueDataCache& cache) {
            const auto& current = a.isActive() ? cache.activeCueName : cache.playheadCueName;
            // An empty name is stored as absent, so it is a change only if a name was held.
            // Comparing the absent value with the empty text would report a change for each
            // repeated reply without a name. The test must also come before writeName replaces the
            // value.
            changed = n.isEmpty() ? current.has_value() : current != n;
            writeName(cache, a.slot, n, t);
        });
        if (changed && a.isSlot())
            m_slots.refresh();
    }
}

// Runs after the last argument, because only then is it certain that no text came. A pending text
// of spaces alone is not empty by this test; applyPlainText has handled it by then.
void PacketReplyReader::closeName(const Packet& packet)
{
    const ReplyAddress& a = packet.address;
    if (!a.endsWithName() || a.fileTarget || !a.isSlot() ||
        (packet.pending && !packet.pending->isEmpty()))
        return;
    // Sets the received flag as well as dropping the name, so the query counts as answered. No
    // refresh is asked for here.
    m_model.updateDataCache([slot = a.slot](CueDataCache& c) { writeNoName(c, slot); });
}

} // namespace vantrel

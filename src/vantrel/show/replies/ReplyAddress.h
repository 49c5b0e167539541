#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace vantrel {

// Which of the two cues the main display follows a reply is about.
enum class CueSlot { none, active, playhead };

// What a reply's address says it is about, read by plain substring tests (case-sensitive,
// never by equality), so an address behind any prefix ("/reply/workspace/<id>/cue/active/name")
// is read the same:
// - the active (playing) cue: the address contains "/cue/active" or "/active/";
// - else the playhead (next) cue: it contains "/cue/playhead" or "/playhead/";
// - one flag per property name the address contains ("/fileTarget", "/duration", ...).
// No property name contains another ("/actionElapsed" does not hold for
// ".../percentActionElapsed"). A plain value.
struct ReplyAddress {
    QString text;
    CueSlot slot = CueSlot::none;
    bool fileTarget = false;
    bool actionElapsed = false;
    bool duration = false;
    bool isRunning = false;
    bool isPaused = false;
    bool isPanicking = false;
    bool continueMode = false;
    bool infiniteLoop = false;
    bool percentActionElapsed = false;
    bool armed = false;
    bool cueTargetNumber = false;
    bool startTime = false;
    bool endTime = false;
    bool type = false;

    static ReplyAddress classify(const QString& address);

    bool isActive() const { return slot == CueSlot::active; }
    bool isPlayhead() const { return slot == CueSlot::playhead; }
    bool isSlot() const { return slot != CueSlot::none; }
    bool endsWithName() const { return text.endsWith(QLatin1String("/name")); }
    // "/cue/<number>/actionElapsed": the poll asks the next cue's action time by its number.
    bool isNumberedCueElapsed() const;
};

// The cue number written into a target-number address: the part between the first "/cue/" and
// the next "/", with its case as received. Nothing unless the address also contains
// "/cueTargetNumber", and nothing for an empty part or "playhead", "active" and "selected" in any
// letter case.
std::optional<QString> cueNumberFromAddress(const QString& address);

// The cue id of a "/cue_id/<id>/..." address: the text after the first "/cue_id/" up to the next
// "/" or the end; nothing when that text is empty.
std::optional<QString> cueIDFromAddress(const QString& address);

// Whether the address asks for the playhead by id: it ends with "/playheadID", "/playheadId",
// "/playbackPositionID" or "/playbackPositionId" (QLab 4's name).
bool isPlayheadIDAddress(const QString& address);

// The last non-empty "/"-separated part of an address ("" when there is none).
QString lastAddressComponent(const QString& address);

// Whether a cue id or number that QLab reported may be written into the address of a request.
// Such text comes from the network: a "/" would make the request name another cue or property,
// an OSC pattern character (* ? [ ] { }) or "#" many cues, a control character (NUL ends an
// OSC-string) a cut address. Spaces inside are allowed (cue numbers may hold them), not at the
// ends. Empty text and text longer than 256 characters are refused too.
bool isSafeAddressPart(const QString& text);

// The characters that make an OSC address name another part or match several cues.
inline constexpr QStringView addressPatternCharacters = u"/*?[]{}";

// Whether a cue number the operator chose may be written into the address of a command: as
// isSafeAddressPart, except that "#" is allowed, since it changes nothing in which cues an
// address matches (QLab's cue numbers may hold it).
bool isSafeCueNumber(const QString& text);

} // namespace vantrel

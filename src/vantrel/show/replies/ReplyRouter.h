#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vantrel {

class ContainerCues;
class OSCManager;
class PreloadCrawl;

// Hands QLab's replies about cue lists, children, running cues, the playhead and single cue
// properties to every part that wants them (replies are shared by address, not by who asked),
// and writes the next cue's fields of the reply cache from the playhead replies.
//
// The reply is the decoded reply object and the address of the message that carried it. The
// address read is the object's "address" when it is a non-empty text, else the message's; the
// error flag is a "status" of exactly "error". Rules, the first that matches decides:
//   1 playhead valuesForKeys      -> next-cue fields (not in follow-next mode, not on error)
//   2 ".../children/valuesForKeys" -> timeline crawl
//   3 a cue's valuesForKeys        -> timeline crawl; the follow-next cue's -> next-cue fields
//   4,5 the playhead's id          -> applyPlayheadID (not in follow-next mode, not on error)
//   6 the active cue's id          -> playing-cue list
//   7 running cues                 -> playing-cue list
//   8 "/cueList..." (not ids)      -> mic-plot crawl
//   9 cue list ids                 -> preload crawl, mic-plot crawl, timeline crawl
//  10 ".../children/..."           -> mic-plot crawl, timeline crawl, preload crawl
//  11 "/cue_id/<id>/<property>"    -> next-cue fields (when <id> is the playhead cue), mic-plot
//                                     crawl, playing-cue list, preload crawl
// Only a reply that matches no rule is left to the caller. Before the rules, what a successful
// reply shows of cue lists and groups is noted (ContainerCues), so a running container is known
// as one before the playing-cue list sees it.
//
// Runs on the link's receive queue. Keeps no state of its own; the model, the crawl and the
// container set outlive it. Nothing is published here: a change shows through the UI tick it posts.
class ReplyRouter {
public:
    ReplyRouter(OSCManager& model, PreloadCrawl& preload, ContainerCues& containers);

    // Whether a rule took the reply.
    bool route(const QJsonObject& reply, const QString& messageAddress);

    // A new playhead cue id (trimmed; "", "none" and nothing mean none). When it differs from
    // the stored one it is stored and, while the workspace is known, the new cue's name and
    // properties are asked for at once; then a refresh.
    void applyPlayheadID(const std::optional<QString>& value);
    // A playhead valuesForKeys reply (an object, or the JSON text of one): the next cue's name,
    // number, id, type, file, duration, armed state and continue mode; then a refresh.
    void applyPlayheadValues(const QJsonValue& data);
    // One property reply about the playhead cue, by the address's last part; then a refresh.
    void applyPlayheadProperty(const QString& address, const QJsonValue& data);

private:
    void routeCueLists(const QJsonValue& data, bool isError);
    void routeChildren(const QString& address, const QJsonValue& data, bool isError);
    void routeProperty(const QString& cueID, const QString& address, const QJsonValue& data,
                       bool isError);

    OSCManager& m_model;
    PreloadCrawl& m_preload;
    ContainerCues& m_containers;
};

} // namespace vantrel

/*
 * Sorts each packet from QLab into bare JSON or an OSC message whose string arguments may hold
 * JSON, and hands what it finds to the model. Both paths first report that a reply arrived, then
 * look for a workspace id and for the answer to a workspace list query. The object keeps no state
 * between packets; a workspace id goes into the model's shared cache. Input that cannot be read is
 * dropped silently.
 */
#include "show/ReplyIntake.h"

#include "show/OSCManager.h"
#include "show/OSCMessage.h"
#include "show/WorkspaceAddressing.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <optional>

namespace vantrel {
namespace {

const QString workspacesAddress = QStringLiteral("/workspaces");

bool isWorkspacesAddress(const QString& address)
{
    // The suffix test accepts prefixed forms: "/reply/workspaces" matches, "/workspaces/x" does
    // not.
    return address.endsWith(workspacesAddress); // also "/workspaces" itself
}

// The reply object of a JSON text; nothing unless the text is a JSON object.
std::optional<QJsonObject> parseReplyObject(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // An array such as "[]" parses without error, so the object test is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

ReplyIntake::ReplyIntake(OSCManager& model)
    : m_model(model)
{
}

void ReplyIntake::handleDatagram(const QByteArray& datagram)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result in a QString runs the decoding; hasError() means nothing before that.
    const QString text = decoder.decode(datagram);
    if (!decoder.hasError() && text.trimmed().startsWith(QLatin1Char('{')))
        handleJSONReply(datagram);
    else
        handleOSCPacket(datagram); // an OSC message starts with its address, "/..."
}

void ReplyIntake::handleJSONReply(const QByteArray& datagram)
{
    const auto reply = parseReplyObject(datagram);
    if (!reply)
        return;
    // Any one of the keys is enough, and the test precedes the error branch so that a failed query
    // also completes the handshake.
    if (reply->contains(QLatin1String("address")) ||
        reply->contains(QLatin1String("workspace_id")) || reply->contains(QLatin1String("status")))
        m_model.markReplyReceived();

    const QJsonValue address = reply->value(QLatin1String("address"));
    if (reply->value(QLatin1String("status")).toString() == QLatin1String("error")) {
        // A failed query still names the workspace that answered it.
        takeWorkspaceId(*reply);
        return;
    }
    if (isWorkspacesAddress(address.toString()))
        m_model.handleWorkspacesReply(reply->value(QLatin1String("data")));
}

void ReplyIntake::handleOSCPacket(const QByteArray& datagram)
{
    if (datagram.size() < 4)
        return;
    qsizetype position = 0;
    const auto address = readOSCString(datagram, position);
    if (!address)
        return;
    // Reported before the tags are read, so a message without arguments still counts.
    if (!address->isEmpty())
        m_model.markReplyReceived();

    const auto tags = readOSCString(datagram, position);
    if (!tags || !tags->startsWith(QLatin1Char(',')))
        return;
    // Arguments lie in tag order without separators. With "/reply" (8 bytes padded) and ",is" (4),
    // the number starts at 12 and the string at 16.
    for (const QChar tag : QStringView(*tags).sliced(1)) {
        switch (tag.unicode()) {
        case 'i':
        case 'f':
            // A truncated number is skipped without moving on.
            if (datagram.size() - position >= 4)
                position += 4;
            break;
        case 's':
            if (const auto argument = readOSCString(datagram, position)) {
                if (argument->trimmed().startsWith(QLatin1Char('{'))) {
                    if (const auto reply = parseReplyObject(argument->toUtf8()))
                        handleJSONArgument(*reply, *address);
                }
            }
            break;
        default:
            break; // T, F and unknown tags carry no bytes here
        }
    }
}

void ReplyIntake::handleJSONArgument(const QJsonObject& reply, const QString& messageAddress)
{
    // The id goes first because the list handler looks up the cached workspace's name.
    takeWorkspaceId(reply);
    const QString replyAddress = reply.value(QLatin1String("address")).toString();
    const QString address = replyAddress.isEmpty() ? messageAddress : replyAddress;
    if (isWorkspacesAddress(address) || messageAddress == workspacesAddress)
        m_model.handleWorkspacesReply(reply.value(QLatin1String("data")));
}

void ReplyIntake::takeWorkspaceId(const QJsonObject& reply)
{
    const QJsonValue id = reply.value(QLatin1String("workspace_id"));
    if (!id.isString() || !isUsableWorkspaceId(id.toString()))
        return;
    const QString workspaceId = id.toString();
    // The cache is written before the model is told, since workspaceDidChange expects the id
    // there.
    m_model.updateDataCache(
        [workspaceId](CueDataCache& cache) { cache.workspaceId = workspaceId; });
    m_model.workspaceDidChange(workspaceId);
}

} // namespace vantrel

/*
 * Matches each HTTP request against a fixed table of methods and paths and hands it to one
 * handler. route() first checks the Host header, then gathers the path, gzip support and offered
 * tag that handlers share, and refuses POSTs from another site before the handler runs. Handlers
 * answer through the responder: reads at once, status when the show delivers its snapshot, and
 * uploads and removals when the waveform writer has run them. With the page switched off, the
 * routes marked pageOnly behave as if they did not exist.
 */
#include "WebRouter.h"

#include "web/ShowAccess.h"
#include "web/StatusPage.h"
#include "web/WaveformRoutes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace vantrel {
namespace {

// Only makes the target parseable as a URL; never looked at.
const QString urlPrefix = QStringLiteral("http://vantrel.invalid");

const QString jsonType = QStringLiteral("application/json; charset=utf-8");
const QString plainType = QStringLiteral("text/plain");

HttpResponse json(const QByteArray& body, bool gzipAllowed)
{
    return {200, jsonType, body, std::nullopt, gzipAllowed};
}

HttpResponse okOrRefused(bool ok)
{
    return ok ? HttpResponse{200, jsonType, QByteArrayLiteral(R"({"ok":true})")}
              : HttpResponse{400, jsonType, QByteArrayLiteral(R"({"ok":false})")};
}

HttpResponse noContent()
{
    return {204, plainType, {}};
}

// Strict mode makes a malformed target an invalid URL instead of repairing it, so the callers can
// test isValid().
QUrl requestUrl(const QString& target)
{
    return QUrl(urlPrefix + target, QUrl::StrictMode);
}

std::optional<TimerAction> timerAction(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // For a body that is not an object, object() is empty and the value undefined, so reading it
    // before the isObject() test does no harm.
    const QJsonValue action = document.object().value(QLatin1String("action"));
    if (!document.isObject() || !action.isString())
        return std::nullopt;
    const QString text = action.toString();
    if (text == u"start")
        return TimerAction::start;
    // The word "stop" pauses the timer; going back to the beginning takes "reset".
    if (text == u"stop")
        return TimerAction::pause;
    if (text == u"reset")
        return TimerAction::reset;
    return std::nullopt; // other words, other letter cases: nothing
}

// Host and port of an origin "http://host[:port]" (no path), letters folded; none for anything
// else, "null" included.
std::optional<std::pair<QString, int>> httpOrigin(const QString& origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return std::pair{url.host(), url.port(80)};
}

// A POST that a page of another site sent: its Origin names another host and port than the
// request's Host. Browsers add Origin to every cross-site POST, so any page a LAN user opens
// could otherwise work the stopwatch or the link, or upload and remove waveforms, with a plain
// form. The status page sends its own origin; the uploader sends none.
bool fromAnotherSite(const HttpRequest& request)
{
    const auto origin = headerValue(u"origin", request.headerLines);
    if (!origin || origin->isEmpty()) // names no site at all
        return false;
    const auto host = headerValue(u"host", request.headerLines);
    const auto from = httpOrigin(*origin);
    return !from || !host || from != httpOrigin(QStringLiteral("http://") + *host);
}

} // namespace

WebRouter::WebRouter(ShowAccess& show, WaveformRoutes& waveforms, ServedHosts hosts)
    : m_show(show), m_waveforms(waveforms), m_hosts(std::move(hosts))
{
}

std::span<const WebRouter::Route> WebRouter::routes()
{
    // The table is static, so the returned span stays valid after the call. The third field is
    // pageOnly: readiness, the needed list, the inventory, uploads and removals are false there
    // and keep working while the page is off. Paths are compared whole, so "/api/waveform" does
    // not catch "/api/waveform/needed" and the order of rows does not matter.
    static const std::array table{
        WebRouter::Route{"GET", "/", true, &WebRouter::page},
        WebRouter::Route{"GET", "/index.html", true, &WebRouter::page},
        WebRouter::Route{"GET", "/api/status", true, &WebRouter::status},
        WebRouter::Route{"GET", "/api/ready", false, &WebRouter::ready},
        WebRouter::Route{"GET", "/api/waveform/needed", false, &WebRouter::needed},
        WebRouter::Route{"GET", "/api/waveform/inventory", false, &WebRouter::inventory},
        WebRouter::Route{"GET", "/api/waveform", true, &WebRouter::waveform},
        WebRouter::Route{"POST", "/api/waveform", false, &WebRouter::storeOne},
        WebRouter::Route{"POST", "/api/waveform/batch", false, &WebRouter::storeBatch},
        WebRouter::Route{"POST", "/api/waveform/remove", false, &WebRouter::remove},
        WebRouter::Route{"POST", "/api/timer", true, &WebRouter::timer},
        WebRouter::Route{"POST", "/api/connect", true, &WebRouter::connectLink},
    };
    return table;
}

QString WebRouter::requestPath(const QString& target)
{
    const QUrl url = requestUrl(target);
    // The path comes back without its query and with percent escapes decoded, so
    // "/api/%73tatus?x=1" gives "/api/status". A target that does not parse is treated as "/".
    return url.isValid() ? url.path(QUrl::FullyDecoded) : QStringLiteral("/");
}

QString WebRouter::queryItem(const QString& target, const QString& name)
{
    const QUrl url = requestUrl(target);
    if (!url.isValid())
        return {};
    // The first item of that name wins when it is repeated. A missing item and an invalid target
    // both give a null string, which callers see as empty.
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto& [key, value] : items)
        if (key == name)
            return value;
    return {};
}

void WebRouter::route(const HttpRequest& request, const HttpResponder& responder)
{
    // This comes before the path and method are looked at, so a request for a host that is not
    // served reaches no handler.
    if (!m_hosts.serves(headerValue(u"host", request.headerLines))) {
        responder.respond({421, plainType, QByteArrayLiteral("Misdirected Request")});
        return;
    }
    RequestInfo info;
    info.path = requestPath(request.target);
    if (const auto encodings = headerValue(u"accept-encoding", request.headerLines))
        info.gzipAllowed = encodings->toLower().contains(u"gzip");
    info.offeredTag = headerValue(u"if-none-match", request.headerLines);

    for (const Route& route : routes()) {
        // A skipped route falls through to the 404 at the end, the same answer an unknown path
        // gets.
        if (route.pageOnly && !m_servesPage)
            continue;
        // Method and path have to match together, so GET "/api/timer" ends in a 404 too, not in an
        // answer about the method.
        if (request.method == QLatin1String(route.method) &&
            info.path == QLatin1String(route.path)) {
            // Only a POST is held to its origin, and only once a route has matched; a cross-site
            // POST to an unknown path gets the 404.
            if (request.method == u"POST" && fromAnotherSite(request))
                responder.respond({403, plainType, QByteArrayLiteral("Forbidden")});
            else
                (this->*route.handle)(request, info, responder);
            return;
        }
    }
    responder.respond(HttpResponse::notFound());
}

void WebRouter::page(const HttpRequest&, const RequestInfo& info, const HttpResponder& responder)
{
    responder.respond(statusPageAnswer(info.gzipAllowed));
}

void WebRouter::status(const HttpRequest&, const RequestInfo& info,
                       const HttpResponder& responder)
{
    // The callback may run after this handler has returned, so it captures copies and neither this
    // nor the references passed in.
    m_show.snapshotJSON([responder, offeredTag = info.offeredTag, gzipAllowed = info.gzipAllowed,
                         answers = m_statusAnswers](QByteArray snapshot) {
        responder.respond(answers->answer(snapshot, offeredTag, gzipAllowed));
    });
}

void WebRouter::ready(const HttpRequest&, const RequestInfo&, const HttpResponder& responder)
{
    // Not bound to the page switch, so a client can tell that the service is up even while the
    // page is off.
    responder.respond(json(QByteArrayLiteral(R"({"ok":true})"), false));
}

void WebRouter::needed(const HttpRequest&, const RequestInfo& info,
                       const HttpResponder& responder)
{
    responder.respond(json(m_waveforms.neededList(), info.gzipAllowed));
}

void WebRouter::inventory(const HttpRequest&, const RequestInfo& info,
                          const HttpResponder& responder)
{
    responder.respond(json(m_waveforms.inventory(), info.gzipAllowed));
}

void WebRouter::waveform(const HttpRequest& request, const RequestInfo& info,
                         const HttpResponder& responder)
{
    // A missing id arrives as an empty string, fails the id check and gives {"ready":false}, still
    // with status 200.
    const QString id = queryItem(request.target, QStringLiteral("id"));
    responder.respond(json(m_waveforms.waveformResponse(id), info.gzipAllowed));
}

void WebRouter::storeOne(const HttpRequest& request, const RequestInfo&,
                         const HttpResponder& responder)
{
    // The body and the responder are copied because the write may run on another thread after the
    // request is gone. The client gets its answer only when the store has given its verdict: 200
    // when stored, 400 when not.
    m_waveforms.write([this, body = request.body] { return m_waveforms.storeOneWaveform(body); },
                      [responder](bool ok) { responder.respond(okOrRefused(ok)); });
}

void WebRouter::storeBatch(const HttpRequest& request, const RequestInfo&,
                           const HttpResponder& responder)
{
    m_waveforms.write([this, body = request.body] { return m_waveforms.storeBatch(body); },
                      [responder](bool ok) { responder.respond(okOrRefused(ok)); });
}

void WebRouter::remove(const HttpRequest& request, const RequestInfo&,
                       const HttpResponder& responder)
{
    // Removals share the uploads' writer, so with one that keeps arrival order, a removal sent
    // after an upload also takes effect after it.
    m_waveforms.write([this, body = request.body] { return m_waveforms.removeWaveforms(body); },
                      [responder](bool ok) { responder.respond(okOrRefused(ok)); });
}

void WebRouter::timer(const HttpRequest& request, const RequestInfo&,
                      const HttpResponder& responder)
{
    // A body without a known action changes nothing and still gets 204, so the sender cannot tell
    // it from one that was applied.
    if (const auto action = timerAction(request.body))
        m_show.applyTimerAction(*action);
    responder.respond(noContent());
}

void WebRouter::connectLink(const HttpRequest&, const RequestInfo&,
                            const HttpResponder& responder)
{
    // The answer does not wait for a link or report one; 204 says only that the request was passed
    // on.
    m_show.connectIfNeeded();
    responder.respond(noContent());
}

} // namespace vantrel

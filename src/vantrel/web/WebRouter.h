#pragma once

#include "web/HttpRequest.h"
#include "web/HttpResponder.h"
#include "web/ServedHosts.h"
#include "web/StatusAnswers.h"

#include <QString>

#include <memory>
#include <optional>
#include <span>

namespace vantrel {

class ShowAccess;
class WaveformRoutes;

// Turns one request into one answer. Two sets of routes: the status page and its API, served
// only while the operator has switched the page on; and readiness plus the uploader's waveform
// routes, served always. Methods and paths are compared exactly; anything else is 404.
//
// Runs on the web service's thread, where servesPage is also set. Keeps no state between
// requests but the status answers of the last snapshot, a cache. The status route answers when the
// snapshot comes back from the main thread; the commands answer 204 at once, before they have run.
// A request whose Host is not one of this machine's names (ServedHosts) is answered 421 and does
// nothing; a POST whose Origin names another site than its Host is answered 403 and does nothing.
class WebRouter {
public:
    struct RequestInfo {
        QString path;                     // percent-decoded; "/" when the target cannot be parsed
        bool gzipAllowed = false;         // "accept-encoding" names gzip
        std::optional<QString> offeredTag; // "if-none-match", as sent
    };
    using Handle = void (WebRouter::*)(const HttpRequest&, const RequestInfo&,
                                       const HttpResponder&);
    struct Route {
        const char* method;
        const char* path;
        bool pageOnly;
        Handle handle;
    };

    WebRouter(ShowAccess& show, WaveformRoutes& waveforms,
              ServedHosts hosts = ServedHosts::thisMachine());

    void setServesPage(bool serves) { m_servesPage = serves; }
    bool servesPage() const { return m_servesPage; }

    void route(const HttpRequest& request, const HttpResponder& responder);

    // The route table, first match first.
    static std::span<const Route> routes();
    // The path of a request target, percent-decoded; "/" when the target cannot be parsed.
    static QString requestPath(const QString& target);
    // The value of the first query item named exactly name; empty when there is none.
    static QString queryItem(const QString& target, const QString& name);

private:
    void page(const HttpRequest&, const RequestInfo&, const HttpResponder&);
    void status(const HttpRequest&, const RequestInfo&, const HttpResponder&);
    void ready(const HttpRequest&, const RequestInfo&, const HttpResponder&);
    void needed(const HttpRequest&, const RequestInfo&, const HttpResponder&);
    void inventory(const HttpRequest&, const RequestInfo&, const HttpResponder&);
    void waveform(const HttpRequest&, const RequestInfo&, const HttpResponder&);
    void storeOne(const HttpRequest&, const RequestInfo&, const HttpResponder&);
    void storeBatch(const HttpRequest&, const RequestInfo&, const HttpResponder&);
    void remove(const HttpRequest&, const RequestInfo&, const HttpResponder&);
    void timer(const HttpRequest&, const RequestInfo&, const HttpResponder&);
    void connectLink(const HttpRequest&, const RequestInfo&, const HttpResponder&);

    ShowAccess& m_show;
    WaveformRoutes& m_waveforms;
    ServedHosts m_hosts;
    bool m_servesPage = false;
    // Shared with the status answers, which may come after the router is gone.
    std::shared_ptr<StatusAnswers> m_statusAnswers = std::make_shared<StatusAnswers>();
};

} // namespace vantrel

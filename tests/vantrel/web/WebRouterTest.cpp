/*
 * Sends hand-built requests through the router and checks the answers, with fakes for the show and
 * the waveform store. Three refusals are told apart: a Host outside the served names gives 421, a
 * foreign Origin on a POST gives 403, and an unknown route, or one switched off with the page,
 * gives 404. The status route gets the closest look, since its answer may come later and carries a
 * tag for repeat requests. Tests switch the page on first where they need it, because several
 * routes are served only then.
 */
#include "web/WebRouter.h"

#include "web/StatusPage.h"
#include "web/WaveformIdTable.h"
#include "web/WaveformRoutes.h"

#include "WebFakes.h"

#include "shared/GzipCodec.h"

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::test::FakeShow;
using vantrel::test::FakeWaveformStore;

namespace {

const QString json = "application/json; charset=utf-8";

class WebRouterTest : public ::testing::Test {
protected:
    // Routes one request and returns its answer, or none when it has not been answered (yet).
    std::optional<HttpResponse> route(const QString& method, const QString& target,
                                      const QByteArray& body = {}, QStringList headers = {})
    {
        // Shared with the responder, because a held snapshot can answer after route() has
        // returned; a reference to a local would then dangle.
        auto answer = std::make_shared<std::optional<HttpResponse>>();
        // The header list starts with the request line, and the header lines follow it.
        HttpRequest request{method, target, body,
                            QStringList{method + " " + target + " HTTP/1.1"} + headers};
        router.route(request, HttpResponder([answer](std::optional<HttpResponse> response) {
                         *answer = std::move(response);
                     }));
        return *answer;
    }

    FakeShow show;
    FakeWaveformStore store;
    WaveformIdTable ids;
    WaveformRoutes waveforms{store, ids};
    WebRouter router{show, waveforms, ServedHosts(QStringLiteral("Stage"))};
};

} // namespace

TEST_F(WebRouterTest, ServesEachRouteWithItsStatusTypeAndCompression)
{
    show.setSnapshot(R"({"snapshot":1})");
    const QByteArray ok = R"({"ok":true})";
    const QByteArray refused = R"({"ok":false})";
    // Has just what the fake store asks of an item, an array for paths and one for left, so it
    // gives 200 where {} gives 400.
    const QByteArray item = R"({"paths":["/a.wav"],"left":[0.5]})";
    struct Row {
        bool servesPage;
        const char* method;
        const char* target;
        QByteArray body;
        int status;
        QString type;
        QByteArray responseBody;
        bool gzipAllowed; // when the request accepts gzip
    };
    // Method names are matched by case, and a trailing slash makes another path. The targets * and
    // /%zz get the page just as / does, and with the page off * gives 404. The fake accepts any
    // batch body, which is why a plain x gives 200.
    const Row rows[] = {
        {true, "GET", "/", {}, 200, "text/html; charset=utf-8", statusPageHtml(), true},
        {true, "GET", "/index.html", {}, 200, "text/html; charset=utf-8", statusPageHtml(), true},
        {true, "GET", "/api/status", {}, 200, json, R"({"snapshot":1})", true},
        {true, "GET", "/api/status?poll=1", {}, 200, json, R"({"snapshot":1})", true},
        {true, "GET", "/api/ready", {}, 200, json, ok, false},
        {true, "GET", "/api/waveform/needed", {}, 200, json, R"({"paths":[]})", true},
        {true, "GET", "/api/waveform/inventory", {}, 200, json, R"({"files":{}})", true},
        {true, "GET", "/api/waveform?id=0123456789abcdef", {}, 200, json, R"({"ready":false})",
         true},
        {true, "POST", "/api/waveform", item, 200, json, ok, false},
        {true, "POST", "/api/waveform", "{}", 400, json, refused, false},
        {true, "POST", "/api/waveform/batch", "x", 200, json, ok, false},
        {true, "POST", "/api/waveform/remove", R"({"path":"/a.wav"})", 200, json, ok, false},
        {true, "POST", "/api/waveform/remove", "{}", 400, json, refused, false},
        {true, "POST", "/api/timer", "", 204, "text/plain", "", false},
        {true, "POST", "/api/connect", "", 204, "text/plain", "", false},
        {true, "GET", "/%61pi/ready", {}, 200, json, ok, false}, // percent-decoded
        {true, "GET", "/api/status/", {}, 404, "text/plain", "Not Found", false},
        {true, "get", "/api/status", {}, 404, "text/plain", "Not Found", false},
        {true, "HEAD", "/api/status", {}, 404, "text/plain", "Not Found", false},
        {true, "OPTIONS", "/api/ready", {}, 404, "text/plain", "Not Found", false},
        {true, "PUT", "/api/waveform", item, 404, "text/plain", "Not Found", false},
        {true, "GET", "/api/connect", {}, 404, "text/plain", "Not Found", false},
        {true, "GET", "/nothing", {}, 404, "text/plain", "Not Found", false},
        {true, "GET", "*", {}, 200, "text/html; charset=utf-8", statusPageHtml(), true},
        {true, "GET", "/%zz", {}, 200, "text/html; charset=utf-8", statusPageHtml(), true},
        // With the page switched off only readiness and the uploader's routes are served.
        {false, "GET", "/", {}, 404, "text/plain", "Not Found", false},
        {false, "GET", "/api/status", {}, 404, "text/plain", "Not Found", false},
        {false, "GET", "/api/waveform?id=0123456789abcdef", {}, 404, "text/plain", "Not Found",
         false},
        {false, "POST", "/api/timer", R"({"action":"start"})", 404, "text/plain", "Not Found",
         false},
        {false, "POST", "/api/connect", {}, 404, "text/plain", "Not Found", false},
        {false, "GET", "*", {}, 404, "text/plain", "Not Found", false},
        {false, "GET", "/api/ready", {}, 200, json, ok, false},
        {false, "GET", "/api/waveform/needed", {}, 200, json, R"({"paths":[]})", true},
        {false, "GET", "/api/waveform/inventory", {}, 200, json, R"({"files":{}})", true},
        {false, "POST", "/api/waveform", item, 200, json, ok, false},
        {false, "POST", "/api/waveform/batch", "x", 200, json, ok, false},
        {false, "POST", "/api/waveform/remove", R"({"path":"/a.wav"})", 200, json, ok, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.servesPage ? "page on: " : "page off: ") + row.method + " " +
                     row.target);
        router.setServesPage(row.servesPage);
        // Each request accepts gzip, so a false in gzipAllowed is the route's own choice: the
        // short fixed answers go out plain.
        const auto answer = route(row.method, row.target, row.body, {"Accept-Encoding: gzip, br"});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, row.status);
        EXPECT_EQ(answer->contentType, row.type);
        EXPECT_EQ(answer->body, row.responseBody);
        EXPECT_EQ(answer->gzipAllowed, row.gzipAllowed);
        // Only a 200 from the status route carries a tag; /api/status/ also starts that way but is
        // a 404.
        EXPECT_EQ(answer->entityTag.has_value(), row.status == 200 && QString(row.target).startsWith("/api/status"));
    }
    // Of the connect rows only the POST with the page on gets through. The timer rows leave no
    // action: one has an empty body, the other meets the page switched off.
    EXPECT_EQ(show.connects(), 1);
    EXPECT_TRUE(show.timerActions().empty());
}

TEST_F(WebRouterTest, CompressesOnlyForClientsThatAcceptGzip)
{
    router.setServesPage(true);
    EXPECT_FALSE(route("GET", "/api/status")->gzipAllowed);
    EXPECT_FALSE(route("GET", "/api/status", {}, {"Accept-Encoding: identity"})->gzipAllowed);
    EXPECT_TRUE(route("GET", "/api/status", {}, {"accept-encoding: x-GZIP;q=0"})->gzipAllowed);
}

// Every browser asks for the page compressed; each form is made once and then handed out as it
// is, by every router: a request costs no compression, nor even a copy of the page.
TEST_F(WebRouterTest, ServesThePageAsItWasEncodedOnce)
{
    router.setServesPage(true);
    WebRouter other{show, waveforms, ServedHosts(QStringLiteral("Stage"))};
    other.setServesPage(true);
    const auto compressed = route("GET", "/", {}, {"Accept-Encoding: gzip, deflate"});
    const auto plain = route("GET", "/index.html");
    ASSERT_TRUE(compressed && plain);
    const QByteArray gzipBytes = compressed->encode();
    const QByteArray plainBytes = plain->encode();
    EXPECT_TRUE(gzipBytes.contains("\r\nContent-Encoding: gzip\r\n"));
    // The body starts 4 bytes after the start of the blank-line marker. 1 << 20 caps the inflated
    // size at 1,048,576 bytes, so the page has to fit in that.
    EXPECT_EQ(GzipCodec::decompress(gzipBytes.mid(gzipBytes.indexOf("\r\n\r\n") + 4), 1 << 20),
              statusPageHtml());
    EXPECT_TRUE(plainBytes.endsWith(statusPageHtml()));
    EXPECT_FALSE(plainBytes.contains("Content-Encoding"));

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::optional<HttpResponse> again;
        other.route({"GET", "/", {}, {"GET / HTTP/1.1", "Accept-Encoding: gzip"}},
                    HttpResponder([&](std::optional<HttpResponse> r) { again = std::move(r); }));
        ASSERT_TRUE(again);
        // Two char pointers are compared by address here, not by content, so a fresh copy with
        // equal bytes would fail. gzipBytes and plainBytes stay alive through the loop, which
        // keeps their buffers from being freed and the addresses from being reused.
        EXPECT_EQ(again->encode().constData(), gzipBytes.constData()) << "the same bytes";
        EXPECT_EQ(route("GET", "/")->encode().constData(), plainBytes.constData());
    }
}

TEST_F(WebRouterTest, AnswersAnUnchangedStatusWith304AndTheSameTag)
{
    router.setServesPage(true);
    show.setSnapshot(R"({"cue":"A"})");
    const auto first = route("GET", "/api/status", {}, {"Accept-Encoding: gzip"});
    ASSERT_TRUE(first && first->entityTag);
    const QString tag = *first->entityTag;
    // The tag is computed from the snapshot text alone, so equal snapshots share a tag across
    // separate requests.
    EXPECT_EQ(tag, entityTag(R"({"cue":"A"})"));

    const auto again = route("GET", "/api/status", {}, {"If-None-Match: " + tag, "Accept-Encoding: gzip"});
    ASSERT_TRUE(again);
    // A 304 drops the body but keeps the tag and the type; with nothing to send, gzip is off
    // although the request accepts it.
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.isEmpty());
    EXPECT_EQ(again->entityTag, tag);
    EXPECT_EQ(again->contentType, json);
    EXPECT_FALSE(again->gzipAllowed);

    // The header has to equal the tag exactly. A weak form, a list, a star or 16 characters cut
    // from inside the tag gets the full 200 instead, which costs bytes but still gives the client
    // current data.
    for (const QString& offered : {"W/" + tag, tag + ", \"x\"", QString("*"), tag.mid(1, 16)}) {
        SCOPED_TRACE(offered.toStdString());
        EXPECT_EQ(route("GET", "/api/status", {}, {"If-None-Match: " + offered})->status, 200);
    }
    show.setSnapshot(R"({"cue":"B"})");
    const auto changed = route("GET", "/api/status", {}, {"If-None-Match: " + tag});
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->entityTag, tag);
}

TEST_F(WebRouterTest, AnswersTheStatusWhenTheSnapshotComesBack)
{
    router.setServesPage(true);
    show.holdSnapshots(true);
    // route() would hand back a copy taken before the answer exists, so this test keeps the shared
    // slot itself and looks into it again later.
    auto answer = std::make_shared<std::optional<HttpResponse>>();
    router.route({"GET", "/api/status", {}, {"GET /api/status HTTP/1.1"}},
                 HttpResponder([answer](std::optional<HttpResponse> r) { *answer = std::move(r); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(show.heldCount(), 1u);
    // Runs the held callback on this thread, so the answer is there when the call returns.
    show.answerHeld();
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->status, 200);
}

TEST_F(WebRouterTest, RunsOnlyTheThreeStopwatchWords)
{
    router.setServesPage(true);
    // Words match exactly and by case. The word stop maps to TimerAction::pause, while the word
    // pause itself does nothing. Extra keys are ignored; an action that is no string or a body
    // that is no object is passed over.
    const std::pair<QByteArray, std::optional<TimerAction>> rows[] = {
        {R"({"action":"start"})", TimerAction::start},
        {R"({"action":"stop"})", TimerAction::pause},
        {R"({"action":"reset","extra":1})", TimerAction::reset},
        {R"({"action":"Start"})", std::nullopt},
        {R"({"action":"pause"})", std::nullopt},
        {R"({"action":1})", std::nullopt},
        {R"(["start"])", std::nullopt},
        {"start", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, action] : rows) {
        SCOPED_TRACE(body.toStdString());
        const auto before = show.timerActions().size();
        const auto answer = route("POST", "/api/timer", body);
        // The answer is 204 whether or not a word was understood, so the recorded actions are the
        // only sign of which.
        EXPECT_EQ(answer->status, 204);
        EXPECT_TRUE(answer->body.isEmpty());
        const auto actions = show.timerActions();
        if (action) {
            ASSERT_EQ(actions.size(), before + 1);
            EXPECT_EQ(actions.back(), *action);
        } else {
            EXPECT_EQ(actions.size(), before);
        }
    }
}

// Against DNS rebinding: only names no one can publish in public DNS are served: this
// machine's names, its addresses, localhost, single labels and names under the LAN suffixes.
TEST_F(WebRouterTest, ServesOnlyRequestsForNamesOfTheLAN)
{
    router.setServesPage(true);
    show.setSnapshot(R"({"snapshot":1})");
    struct Row {
        const char* host; // none: no Host line
        bool served;
    };
    // Case is ignored, one closing dot is dropped and a numeric port is cut off before the name is
    // judged. A suffix has to match whole labels with a label in front: booth.home.arpa passes,
    // home.arpa and soundbooth.evil-lan do not. Because the end of the name decides,
    // stage.local.evil.example fails despite its start. Brackets have to close, with at most a
    // port behind them.
    const Row rows[] = {
        {nullptr, true}, // HTTP/1.0
        {"127.0.0.1", true},
        {"192.168.1.20:8787", true},
        {"[::1]:8787", true},
        {"[fe80::1%25en0]:8787", true},
        {"localhost:8787", true},
        {"LOCALHOST.", true},
        {"stage", true},
        {"Stage.:8787", true},
        {"stage.local:8787", true},
        {"STAGE.LOCAL.:8787", true},
        {"soundbooth", true}, // a single label: the LAN's own name service
        {"soundbooth.lan:8787", true},
        {"SoundBooth.LAN.", true},
        {"vm-2.local:8787", true}, // Avahi's name after a clash
        {"foh_mac.a.local", true},
        {"booth.home.arpa:8787", true},
        {"booth.home", true},
        {"booth.internal", true},
        {"booth.localdomain", true},
        {"soundbooth.lan.evil.example", false},
        {"soundbooth.evil-lan", false},
        {"soundbooth.xlocal", false},
        {"home.arpa", false},
        {".lan", false},
        {"sound booth.lan", false},
        {"sound/booth.lan", false},
        {"s\xc3\xb6und.lan", false},
        {"evil.example:8787", false},
        {"evil.example", false},
        {"stage.evil.example", false},
        {"stage.local.evil.example", false},
        {"localhost.evil.example", false},
        {"stage..", false},
        {"stage:80:80", false},
        {"stage:http", false},
        {"[::1", false},
        {"[::1]x", false},
        {"127.0.0.1.evil.example", false},
    };
    const QByteArray start = R"({"action":"start"})";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host ? row.host : "(none)");
        const QStringList headers =
            row.host ? QStringList{QStringLiteral("Host: ") + QString::fromUtf8(row.host)}
                     : QStringList{};
        const auto before = show.timerActions().size();
        const auto timer = route("POST", "/api/timer", start, headers);
        const auto status = route("GET", "/api/status", {}, headers);
        ASSERT_TRUE(timer && status);
        // A refused POST answers 421 before its body has any effect: the action count stays where
        // it was.
        EXPECT_EQ(timer->status, row.served ? 204 : 421);
        EXPECT_EQ(status->status, row.served ? 200 : 421);
        EXPECT_EQ(show.timerActions().size(), before + (row.served ? 1 : 0));
        if (!row.served) {
            EXPECT_EQ(status->body, "Misdirected Request");
            EXPECT_EQ(route("GET", "/api/ready", {}, headers)->status, 421);
            EXPECT_EQ(route("POST", "/api/waveform/remove", R"({"path":"/a.wav"})", headers)->status, 421);
        }
    }
    // Removal is posted only with refused hosts, so a single entry here would mean that one got
    // through to the store.
    EXPECT_TRUE(store.removals.empty());
}

TEST_F(WebRouterTest, RefusesPostsFromPagesOfAnotherSite)
{
    router.setServesPage(true);
    const QString start = R"({"action":"start"})";
    struct Row {
        QStringList headers;
        int status;
    };
    // The Origin has to use plain http and name the same host and port as Host, with case ignored
    // and a missing port taken as 80. So stage equals stage:80, while an Origin without a port
    // does not match a Host on 8787. A path, a user part or the text null also fails the
    // comparison.
    const Row rows[] = {
        {{"Host: 127.0.0.1:8787"}, 204}, // the uploader and curl send no Origin
        {{"Host: 127.0.0.1:8787", "Origin: http://127.0.0.1:8787"}, 204},
        {{"Host: Stage.LOCAL:8787", "origin: HTTP://stage.local:8787"}, 204},
        {{"Host: [::1]:8787", "Origin: http://[::1]:8787"}, 204},
        {{"Host: stage", "Origin: http://stage:80"}, 204},
        {{"Host: stage:80", "Origin: http://stage"}, 204},
        {{"Host: 127.0.0.1:8787", "Origin: http://evil.example"}, 403},
        {{"Host: 127.0.0.1:8787", "Origin: null"}, 403},
        {{"Host: 127.0.0.1:8787", "Origin: http://127.0.0.1:8788"}, 403},
        {{"Host: 127.0.0.1:8787", "Origin: https://127.0.0.1:8787"}, 403},
        {{"Host: 127.0.0.1:8787", "Origin: http://127.0.0.1"}, 403},
        {{"Host: 127.0.0.1:8787", "Origin: http://127.0.0.1:8787/x"}, 403},
        {{"Host: 127.0.0.1:8787", "Origin: http://a@127.0.0.1:8787"}, 403},
        {{"Host: 127.0.0.1:8787", "Origin: "}, 204}, // an empty value counts as none
        {{"Origin: http://127.0.0.1:8787"}, 403},   // no Host to be the same as
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.headers.join(" / ").toStdString());
        const auto before = show.timerActions().size();
        const auto answer = route("POST", "/api/timer", start.toUtf8(), row.headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, row.status);
        EXPECT_EQ(show.timerActions().size(), before + (row.status == 204 ? 1 : 0));
    }

    // Every POST route, the uploader's included; reading is never refused.
    const QStringList evil{"Host: 127.0.0.1:8787", "Origin: http://evil.example"};
    for (const char* path : {"/api/connect", "/api/waveform", "/api/waveform/batch",
                             "/api/waveform/remove"}) {
        SCOPED_TRACE(path);
        // The body is a valid removal and the fake would take it as a batch, so there only the
        // Origin can cause the 403. As a single item it would earn a 400, so the check runs before
        // the store is asked.
        const auto answer = route("POST", path, R"({"path":"/a.wav"})", evil);
        EXPECT_EQ(answer->status, 403);
        EXPECT_EQ(answer->body, "Forbidden");
    }
    EXPECT_EQ(show.connects(), 0);
    EXPECT_EQ(route("GET", "/api/status", {}, evil)->status, 200);
}

TEST_F(WebRouterTest, TakesTheFirstIdOfTheWaveformQuery)
{
    router.setServesPage(true);
    // A ready reply needs both this envelope and the registered id; the other id below is never
    // registered.
    store.envelopes["/a.wav"] = {1, false, {0.5f}, {0.5f}};
    const QString id = *ids.waveformID("/a.wav");
    const QString other = "0123456789abcdef";
    // The first id decides alone. With the unknown one in front the reply is not ready, and the
    // known one behind it does not help. The key is matched by case, so ID counts as no id.
    EXPECT_TRUE(route("GET", "/api/waveform?id=" + id + "&id=" + other)->body.startsWith(R"({"ready":true)"));
    EXPECT_EQ(route("GET", "/api/waveform?id=" + other + "&id=" + id)->body, R"({"ready":false})");
    EXPECT_EQ(route("GET", "/api/waveform")->body, R"({"ready":false})");
    EXPECT_EQ(route("GET", "/api/waveform?ID=" + id)->body, R"({"ready":false})");
}

TEST(WebRouterPathTest, ParsesTargetsAsUrls)
{
    // The path comes back decoded, so %2F becomes a real slash. Two leading slashes stay in the
    // path instead of starting a host name. Targets that do not parse, because of a bad escape or
    // a raw space, fall back to /.
    const std::pair<const char*, const char*> rows[] = {
        {"/api/status?x=1", "/api/status"},
        {"/a%20b", "/a b"},
        {"/a%2Fb", "/a/b"},
        {"//api/status", "//api/status"},
        {"/%zz", "/"},
        {"/a b", "/"},
    };
    for (const auto& [target, path] : rows) {
        SCOPED_TRACE(target);
        EXPECT_EQ(WebRouter::requestPath(target), QString::fromUtf8(path));
    }
    // A key without a value gives an empty string. In a value %20 becomes a space, but a plus
    // stays a plus.
    EXPECT_EQ(WebRouter::queryItem("/x?id", "id"), QString());
    EXPECT_EQ(WebRouter::queryItem("/x?a=1&id=b%20c+d", "id"), QString("b c+d"));
}

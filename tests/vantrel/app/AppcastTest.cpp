/*
 * Checks how an update feed is read, from raw bytes to the newest item or an error. The version
 * comparison is tested by itself first, since the choice of the newest item rests on that order.
 * The later tests wrap items in a complete feed, or pass broken feeds as they are, and look at the
 * reading that comes back.
 */
#include "platform/Appcast.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Puts the items, unescaped, into a channel whose root declares the sparkle prefix. Items may use
// that prefix freely, but they must be well-formed XML themselves.
QByteArray feedWithItems(const char* items)
{
    return QByteArray(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel><title>Vantrel</title>)") +
           items + "</channel></rss>";
}

} // namespace

TEST(AppcastTest, VersionsCompareByTheirNumbersAndMarkPreReleasesOlder)
{
    const struct {
        const char* a;
        const char* b;
        int order;
    } rows[] = {
        {"1.0", "1.0", 0},
        {"1.0", "1.0.0", 0},        // missing trailing numbers count as zero
        {"01.2", "1.2", 0},
        {"1.10", "1.9", 1},         // by value, not by text
        {"2.0", "10.0", -1},
        {"1.2.3", "1.2", 1},
        {"1.0b1", "1.0", -1},       // letters after the common part: a pre-release
        {"1.0-rc1", "1.0", -1},
        {"1.0b2", "1.0b10", -1},
        {"1.0.1", "1.0b1", 1},      // a number is newer than letters in its place
        {"99999999999999999999999.0", "1.0", 1}, // any length, no overflow
        {"", "0.1", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        // The result must be exactly -1, 0 or 1, not just have the right sign.
        EXPECT_EQ(compareVersions(row.a, row.b), row.order);
        // Swapping the two sides must flip the result: "1.10" against "1.9" gives 1, so "1.9"
        // against "1.10" must give -1. Equal versions stay at 0 both ways.
        EXPECT_EQ(compareVersions(row.b, row.a), -row.order);
    }
}

TEST(AppcastTest, TheNewestItemWinsWhereverItStands)
{
    // The winner stands second of four, so taking the first or the last item would fail. Comparing
    // as text would fail too, because "1.9" sorts after "1.10.0". Its version comes from
    // attributes of the enclosure, while the first item has a version element.
    const AppcastReading reading = readAppcast(feedWithItems(R"(
    <item><title>Vantrel 1.1</title><sparkle:version>1.1.0</sparkle:version>
      <sparkle:releaseNotesLink>https://example.com/1.1.html</sparkle:releaseNotesLink></item>
    <item><title>Vantrel   1.10</title><link>https://example.com/1.10</link>
      <enclosure url="https://example.com/v.tar.gz" sparkle:version="1.10.0" sparkle:shortVersionString="1.10"/></item>
    <item><title>No version</title></item>
    <item><title>Vantrel 1.9</title><sparkle:shortVersionString>1.9</sparkle:shortVersionString></item>)"));
    // Stops the test here, because the lines below dereference the optional.
    ASSERT_TRUE(reading.newest.has_value()) << reading.error.toStdString();
    EXPECT_EQ(reading.newest->version, "1.10.0");
    EXPECT_EQ(reading.newest->displayVersion, "1.10");
    // The run of three spaces in the feed's title comes out as one.
    EXPECT_EQ(reading.newest->title, "Vantrel 1.10");
    EXPECT_EQ(reading.newest->releaseNotesLink, QUrl("https://example.com/1.10")); // the item's link
}

TEST(AppcastTest, OnlyHttpsReleaseNotesLinksAreKept)
{
    const struct {
        const char* link;
        const char* kept;
    } rows[] = {
        {"https://example.com/notes.html", "https://example.com/notes.html"},
        {"http://example.com/notes.html", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"vantrel-helper://run", ""},
        {"https://", ""},
        {"not a link", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        QByteArray item = "<item><sparkle:version>2.0</sparkle:version><sparkle:releaseNotesLink>";
        // A bare ampersand in a link would make the XML malformed, and the row would then test the
        // parser instead of the link rule.
        item += QByteArray(row.link).replace("&", "&amp;") + "</sparkle:releaseNotesLink></item>";
        const AppcastReading reading = readAppcast(feedWithItems(item.constData()));
        // A refused link costs the item only its link: the item itself is still offered.
        ASSERT_TRUE(reading.newest.has_value());
        EXPECT_EQ(reading.newest->releaseNotesLink, QUrl(row.kept));
    }
}

TEST(AppcastTest, MalformedFeedsGiveAnErrorAndNoItem)
{
    // Some of these are broken XML and some are well-formed but hold no item with a version. Both
    // kinds must explain themselves with an error text, so a caller can tell them from a feed that
    // was read.
    const char* feeds[] = {
        "",
        "not xml at all",
        "<html><body>Moved</body></html>",
        "<rss><channel><item><sparkle:version>2.0</sparkle:version></item></channel></rss>", // undeclared prefix
        R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
           <sparkle:version>2.0</sparkle:version></item>)", // cut off
        R"(<rss version="2.0"><channel><title>Empty</title></channel></rss>)",
        R"(<rss version="2.0"><channel><item><title>No version</title></item></channel></rss>)",
        "<rss><channel><item><title>x</title></item></channel></rss><rss/>",
        "\xff\xfe\x00<",
    };
    for (const char* feed : feeds) {
        SCOPED_TRACE(feed);
        const AppcastReading reading = readAppcast(QByteArray(feed));
        EXPECT_FALSE(reading.newest.has_value());
        EXPECT_FALSE(reading.error.isEmpty());
    }
}

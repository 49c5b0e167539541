#include "web/StatusPage.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace vantrel;

// The page is one document: everything inline, nothing fetched but the API.
TEST(StatusPageTest, IsOneSelfContainedUtf8Document)
{
    const QByteArray page = statusPageHtml();
    EXPECT_TRUE(page.startsWith("<!doctype html>\n<html lang=\"zh-CN\">"));
    EXPECT_TRUE(page.trimmed().endsWith("</html>"));
    EXPECT_GT(page.size(), 20'000);

    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(page);
    EXPECT_FALSE(utf8.hasError());
    EXPECT_TRUE(text.contains(u"title=\"连接 QLab\">CONNECT</button>"));

    for (const char* link : {"src=\"", "href=\"", "<link", "@import"}) {
        SCOPED_TRACE(link);
        EXPECT_FALSE(page.contains(link));
    }
    EXPECT_EQ(page.count("<style>"), 1);
    EXPECT_EQ(page.count("<script>"), 2);
    EXPECT_EQ(page.count("</script>"), 2);
    // Served as it is: every call hands out the same bytes.
    EXPECT_EQ(statusPageHtml().constData(), page.constData());
}

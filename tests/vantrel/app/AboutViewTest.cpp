/*
 * Checks the about panel through its labels: the name, the version line, the icon, and the drawing
 * that stands in when no icon is given. The fixture builds the text source on a defaults file in a
 * temporary directory, and a test picks the language there before it builds a view. One test also
 * changes the language under an open view.
 */
#include "app/AboutView.h"

#include "app/AppIcon.h"

#include "text/LocalizedString.h"

#include "shared/Colors.h"
#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

struct AboutViewTest : ::testing::Test {
    // The order of the fields matters: the defaults file lies in this directory, and the texts are
    // built from the two fields above them. Destruction runs the other way round.
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + "/defaults.json"};
    NotificationCenter notifications;
    LocalizedString texts{defaults, notifications};
    AboutViewTest() { texts.registerStringsInto(); }
};

} // namespace

TEST_F(AboutViewTest, ShowsNameAndVersionLineInTheInterfaceLanguage)
{
    texts.setCurrentLanguage(AppLanguage::english);
    AboutView view(texts, applicationIcon());
    EXPECT_EQ(view.nameLabel()->text(), "Vantrel");
    EXPECT_EQ(view.versionLabel()->text(), "Version 1.0");

    // Changing the language while the panel is open redraws the line.
    const struct {
        AppLanguage language;
        const char* line;
    } rows[] = {
        {AppLanguage::simplifiedChinese, "版本 1.0"},
        {AppLanguage::japanese, "バージョン 1.0"},
        {AppLanguage::english, "Version 1.0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        texts.setCurrentLanguage(row.language);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.versionLabel()->text(), QString::fromUtf8(row.line));
        // A panel built after the change must show the same line from the start, not only one that
        // was already open.
        EXPECT_EQ(AboutView(texts, QIcon()).versionLabel()->text(), QString::fromUtf8(row.line));
    }
}

TEST_F(AboutViewTest, ShowsTheApplicationIconAt128)
{
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());
    AboutView view(texts, icon);
    EXPECT_TRUE(view.showsApplicationIcon());
    const QPixmap shown = view.iconLabel()->pixmap();
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(128, 128));
}

TEST_F(AboutViewTest, WithoutAnApplicationIconShowsTheBluePlaySymbolAt64)
{
    AboutView view(texts, QIcon());
    EXPECT_FALSE(view.showsApplicationIcon());
    const QImage shown = view.iconLabel()->pixmap().toImage();
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(64, 64));

    const QColor blue = standardColor(StandardColor::Blue);
    // QImage::pixelColor counts device pixels while the points below are in logical ones. At a
    // ratio of 2, point (32, 6) reads pixel (64, 12).
    const qreal ratio = shown.devicePixelRatio();
    const QColor ring = shown.pixelColor(QPoint(32, 6) * ratio);  // the circle
    const QColor centre = shown.pixelColor(QPoint(34, 32) * ratio); // the play triangle, cut out
    EXPECT_EQ(ring.rgb(), blue.rgb());
    // QColor::rgb() leaves the alpha out, so a half-transparent ring would pass the colour check
    // alone.
    EXPECT_EQ(ring.alpha(), 255);
    EXPECT_EQ(centre.alpha(), 0);
}

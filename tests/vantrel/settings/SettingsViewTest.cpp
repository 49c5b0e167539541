/*
 * Drives the settings window through its own controls and checks both directions: what a click,
 * keystroke or slider move writes to the model, the services and the store, and what a change
 * there shows in the rows. Each test calls `open` to seed the store and build the model, web
 * server, update manager and view, in that order, then finds controls by object name, for setting
 * rows the setting's key. Changes reach the rows on later turns of the event loop, so tests call
 * `settle` before they read a row.
 */
#include "settings/SettingsView.h"

#include "settings/MicReminderPreview.h"
#include "settings/SettingControls.h"
#include "settings/SettingRows.h"

#include "ui/FontPicker.h"

#include "platform/UpdateManager.h"
#include "platform/UpdaterBackend.h"

#include "show/settings/SettingsTable.h"

#include "support/Screenshots.h"
#include "support/TestUtil.h"
#include "support/WebServiceFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// An update framework that counts the checks asked of it.
class CountingFramework final : public UpdaterBackend {
public:
    // Holds a reference, so the counter must outlive the framework. The fixture declares `checks`
    // before the manager, and members are destroyed in reverse order.
    explicit CountingFramework(int& checks)
        : m_checks(checks)
    {
    }
    bool startUpdaterController() override { return true; }
    bool hasUpdater() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    void setUpdateCheckInterval(double) override {}
    void checkForUpdates() override { ++m_checks; }

private:
    int& m_checks;
};

class SettingsViewTest : public test::WebServiceFixture {
protected:
    SettingsViewTest() { show.text->registerStringsInto(); }

    // Seeds the store and builds the model, the services and the view over it.
    SettingsView& open(const QVariantMap& stored = {}, bool withController = false,
                       quint16 webPort = test::freeTcpPort())
    {
        // A test may open twice. The old view goes first because it was built on references to the
        // model, manager, server and texts that the lines below set up again.
        view.reset();
        show.seed(stored);
        model = &show.buildSettled();
        show.text->registerStringsInto();
        makeServer(webPort); // not listening: nothing is attached before the view shows
        // A null backend stands for a build without an update controller; the manager takes
        // ownership of the counting one when it is asked for.
        updates = std::make_unique<UpdateManager>(
            show.store, withController ? std::make_unique<CountingFramework>(checks) : nullptr);
        view = std::make_unique<SettingsView>(*model, *updates, *server, *show.text);
        return *view;
    }
    // The refresh runs a turn after a change, and the layouts it asks for one turn later.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The lookup matches the widget's type as well as its name. EXPECT_NE records a failure
    // without stopping the test, so null can still come back; `valueText` and `rowShown` allow for
    // it.
    template <typename T> T* control(const QString& name)
    {
        T* found = view->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QString valueText(const QString& key)
    {
        auto* label = control<QLabel>(key + QStringLiteral("Value"));
        return label ? label->text() : QString();
    }
    // Asks isHidden rather than isVisible: a row counts as shown if nobody has hidden it, even
    // while the window is closed or another tab is in front.
    bool rowShown(const QString& key)
    {
        auto* row = control<QWidget>(key + QStringLiteral("Row"));
        return row && !row->isHidden();
    }

    // The whole text replaced in one edit, as a paste does.
    static void replaceText(QLineEdit* field, const char* text)
    {
        field->selectAll();
        field->insert(QString::fromUtf8(text));
    }

    int checks = 0;
    // Declared before the view so that it is destroyed after it; the view holds on to the manager
    // it was given.
    std::unique_ptr<UpdateManager> updates;
    std::unique_ptr<SettingsView> view;
};

// Counts the writes of one setting's field after the subscription's first call.
Subscription countWrites(OSCManager& model, const SettingDescriptor& setting, int& writes)
{
    // The field is a variant of member pointers, one alternative per value type, and the visit
    // lets one generic lambda subscribe to whichever it holds. The callback keeps `writes` by
    // reference, so the counter has to outlive the returned subscription.
    return std::visit(
        [&](auto member) {
            return (static_cast<ShowSettings&>(model).*member)
                .subscribe([&writes, first = true](const auto&) mutable {
                    if (!first)
                        ++writes;
                    first = false;
                });
        },
        setting.field);
}

} // namespace

TEST_F(SettingsViewTest, OpeningAndClosingWritesNothingButTheReminderRowClamp)
{
    // Most seeds are values the controls can't show as they stand: a fractional font size, badge
    // sizes past the slider's end, an interval the picker doesn't list. A control that echoed its
    // own rounded or clamped value while being filled would change the store.
    open({{"elapsedTimeFontSize", 24.6},
          {"micBadgeSize", 500.0},
          {"micReminderBadgeSize", 1e300},
          {"micReminderRows", 5},
          {"updateCheckInterval", 7200.0}});
    model->setMicCount(3);
    settle();
    // Taken after the model has settled and before the window shows, so the comparison below
    // covers only what showing, switching tabs and closing write.
    QVariantMap before;
    for (const QString& key : show.store.keys())
        before.insert(key, show.store.value(key));

    view->show();
    settle();
    EXPECT_EQ(valueText("elapsedTimeFontSize"), "24");
    EXPECT_EQ(valueText("micBadgeSize"), "500");
    // −1 is a combo box with nothing selected: 7200 matches no entry, and picking the nearest one
    // would misstate the stored interval.
    EXPECT_EQ(control<QComboBox>("updateCheckInterval")->currentIndex(), -1);
    // The slider shows 72 at most; the stored 500 stays.
    EXPECT_EQ(control<QSlider>("micBadgeSize")->value(),
              control<QSlider>("micBadgeSize")->maximum());
    // Every tab is visited because a tab may do work only once it is in front; the reminder tab's
    // clamp from 5 rows to 3 is such a case.
    for (int tab = 0; tab < view->tabs()->count(); ++tab) {
        view->tabs()->setCurrentIndex(tab);
        settle();
    }
    view->close();
    settle();

    for (auto it = before.begin(); it != before.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        if (it.key() == "micReminderRows")
            EXPECT_EQ(show.store.value(it.key()).toLongLong(), 3); // held to the 3 mics
        else
            EXPECT_EQ(show.store.value(it.key()), it.value());
    }
    // The loop compares with the snapshot, these two with the seeds themselves, which also rules
    // out a rewrite before the snapshot was taken.
    EXPECT_EQ(show.store.number("micReminderBadgeSize"), 1e300);
    EXPECT_EQ(show.store.number("updateCheckInterval"), 7200);
}

TEST_F(SettingsViewTest, EveryGeneratedRowWritesItsSettingOnceAndTheStoreHoldsIt)
{
    open();
    // Without this floor the loop would pass on an empty list of rows.
    ASSERT_GT(view->settingRows().size(), 40u);
    for (SettingRow* row : view->settingRows()) {
        const SettingDescriptor& setting = row->setting();
        SCOPED_TRACE(setting.key.toStdString());
        int writes = 0;
        // Subscribed afresh for each row, so a count of 1 below means this row's control wrote its
        // own setting exactly once.
        const Subscription counting = countWrites(*model, setting, writes);
        switch (setting.kind()) {
        case SettingKind::boolean: {
            auto* box = control<QCheckBox>(setting.key);
            const bool was = box->isChecked();
            box->click();
            EXPECT_EQ(writes, 1);
            EXPECT_EQ(std::get<bool>(setting.valueIn(*model)), !was);
            EXPECT_EQ(show.store.exactBool(setting.storeKey()), !was);
            break;
        }
        case SettingKind::number:
        case SettingKind::integer: {
            auto* slider = control<QSlider>(setting.key);
            // Moves to whichever end the slider is not at, since setting a slider to its present
            // value emits no change and would count no write.
            const int target =
                slider->value() == slider->maximum() ? slider->minimum() : slider->maximum();
            slider->setValue(target);
            EXPECT_EQ(writes, 1);
            // The ends are compared exactly, so the conversion from ticks must land on the
            // descriptor's own minimum or maximum without rounding error.
            const double expected =
                target == slider->maximum() ? setting.slider->max : setting.slider->min;
            EXPECT_EQ(show.store.number(setting.storeKey()), expected);
            break;
        }
        case SettingKind::colour: {
            // Half transparent on purpose: with an opaque colour, a well that dropped the alpha
            // would still pass.
            const QColor picked = QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f);
            control<ColourWell>(setting.key)->choose(picked);
            EXPECT_EQ(writes, 1);
            EXPECT_EQ(std::get<QColor>(setting.valueIn(*model)).alphaF(), picked.alphaF());
            EXPECT_TRUE(show.store.data(setting.key + "Data").has_value());
            break;
        }
        case SettingKind::fontName: {
            // A name is assigned first so that going back to the default is a real change; the
            // counter is then reset to leave this write out.
            setting.assign(*model, SettingValue(std::in_place_type<std::optional<QString>>,
                                                QStringLiteral("Some-Face")));
            EXPECT_TRUE(show.store.contains(setting.storeKey()));
            writes = 0;
            auto* picker = control<FontPicker>(setting.key);
            // A combo box emits activated only for a user's pick, so the test emits it by hand
            // instead of setting the index.
            emit picker->comboBox()->activated(0); // the system default
            EXPECT_EQ(writes, 1);
            EXPECT_EQ(std::get<std::optional<QString>>(setting.valueIn(*model)), std::nullopt);
            // The system default is kept as the absence of the key, not as an empty name.
            EXPECT_FALSE(show.store.contains(setting.storeKey()));
            break;
        }
        default:
            // A newly generated kind of row fails here until it gets a case of its own, rather
            // than going unchecked.
            ADD_FAILURE() << "a row of a kind the window does not generate";
        }
    }
}

TEST_F(SettingsViewTest, NumberRowsShowTheirValueTexts)
{
    open();
    model->setMicCount(4);
    const struct {
        const char* key;
        double value;
        const char* text;
    } rows[] = {
        {"playingCueBorderWidth", 2.5, "2.5"},
        {"nextCueBorderWidth", 3, "3.0"},
        {"playingCueMarqueeHighlightRange", 0.05, "5%"},
        {"nextCueMarqueeHighlightRange", 0.1, "10%"},
        {"playingCueBlinkingDuration", 1, "1.0 sec"},
        {"micReminderLeadTime", 10, "10 sec"},
        {"cueNumberFontSize", 99.9, "99"},
    };
    model->appLanguage = AppLanguage::english;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // Assigned straight to the model, because a slider could not produce a value between its
        // steps such as 99.9. The label must format the stored value, not the slider's position.
        findSetting(row.key)->assign(*model, SettingValue(std::in_place_type<double>, row.value));
        settle();
        EXPECT_EQ(valueText(row.key), QString::fromUtf8(row.text));
    }
    // A stored whole number shows as one; the dot-count slider stores whole numbers.
    auto* dots = control<QSlider>("playingCueDotsCount");
    // The slider's position is a tick, not the value: tick 4 stands for 7 dots.
    dots->setValue(4);
    EXPECT_EQ(model->playingCueDotsCount(), 7);
    settle();
    EXPECT_EQ(valueText("playingCueDotsCount"), "7");
}

TEST_F(SettingsViewTest, PortFieldsWriteWhatParses)
{
    open();
    std::vector<quint16> written;
    const Subscription recording =
        model->qlabPort.subscribe([&](quint16 port) { written.push_back(port); });
    // Subscribing reports the current port at once; dropping it leaves only the writes made by
    // typing.
    written.clear();
    auto* port = control<QLineEdit>("qlabPort");
    port->clear();
    QTest::keyClicks(port, "53000");
    // Each prefix of the typed text is itself a port, so five keys give five writes. Clearing the
    // field gives none, because empty text does not parse.
    EXPECT_EQ(written, (std::vector<quint16>{5, 53, 530, 5300, 53000}));

    // The port column is what the model holds after the edit, so the order of the rows matters:
    // refused text keeps the port of the row before it. "70000" leaves 7000, and "-1" and "53 000"
    // leave the 0 that "-0" wrote.
    const struct {
        const char* text;
        quint16 port;
    } rows[] = {{"7000", 7000}, {"70000", 7000}, {"+53000", 53000}, {"-0", 0},
                {"-1", 0},      {"53 000", 0},   {"0", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        replaceText(port, row.text);
        EXPECT_EQ(model->qlabPort(), row.port);
    }
    // 70000 typed key by key after 7000 ends at 7000.
    port->clear();
    // The model holds 0 from the last row. The keys write 7, 70, 700 and 7000, and the fifth makes
    // a number above 65535, which is refused.
    QTest::keyClicks(port, "70000");
    EXPECT_EQ(model->qlabPort(), 7000);

    std::vector<quint16> webWrites;
    const Subscription webRecording =
        server->port.subscribe([&](quint16 value) { webWrites.push_back(value); });
    webWrites.clear();
    auto* webPort = control<QLineEdit>("httpServicePort");
    webPort->clear();
    QTest::keyClicks(webPort, "8787");
    // This field is stricter than the QLab one: 8, 87 and 878 are not written on the way, so four
    // keys make one write.
    EXPECT_EQ(webWrites, std::vector<quint16>{8787});
    webPort->clear();
    QTest::keyClicks(webPort, "80");
    webPort->clear();
    QTest::keyClicks(webPort, "65536");
    // "80" adds nothing. Of "65536", the prefixes 6, 65 and 655 are held back, 6553 is written,
    // and the full text is out of range.
    EXPECT_EQ(webWrites, (std::vector<quint16>{8787, 6553}));

    // Disabled while connected, and while the service is on.
    model->isConnected = true;
    server->isEnabled = true;
    settle();
    EXPECT_FALSE(port->isEnabled());
    EXPECT_FALSE(control<QLineEdit>("qlabHost")->isEnabled());
    EXPECT_FALSE(webPort->isEnabled());
    EXPECT_EQ(control<QPushButton>("connectButton")->text(), QString::fromUtf8("断开连接"));
    model->isConnected = false;
    server->isEnabled = false;
    settle();
    EXPECT_TRUE(port->isEnabled());
    EXPECT_TRUE(webPort->isEnabled());
    EXPECT_EQ(control<QPushButton>("connectButton")->text(), QString::fromUtf8("连接"));
}

TEST_F(SettingsViewTest, TheWheelEditsNothingWithoutFocus)
{
    open({{"updateCheckInterval", 3600.0}});
    settle();
    int writes = 0;
    // Counts writes rather than comparing values, so a change that was later undone would still
    // show.
    const Subscription counting = countWrites(*model, *findSetting("micBadgeSize"), writes);
    double interval = updates->updateCheckInterval();
    for (QWidget* target : {static_cast<QWidget*>(control<QSlider>("micBadgeSize")),
                            static_cast<QWidget*>(control<QComboBox>("updateCheckInterval"))}) {
        SCOPED_TRACE(target->objectName().toStdString());
        // A precondition, not a result: with focus the wheel may edit, and the checks below would
        // mean nothing.
        ASSERT_FALSE(target->hasFocus());
        // An angle delta of −120 is one notch of an ordinary wheel. sendEvent delivers it before
        // returning, so no settling is needed before the checks.
        QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(updates->updateCheckInterval(), interval);
}

TEST_F(SettingsViewTest, UpdateRowsGoThroughTheManager)
{
    open({{"updateCheckInterval", 7200.0}}, true);
    auto* interval = control<QComboBox>("updateCheckInterval");
    // Emitting the signal does not move the combo box's own index, so the index 2 read after
    // `settle` has come back from the manager's new interval.
    emit interval->activated(2);
    EXPECT_EQ(show.store.number("updateCheckInterval"), 604800);
    settle();
    EXPECT_EQ(interval->currentIndex(), 2);
    control<QCheckBox>("automaticallyChecksForUpdates")->click();
    EXPECT_EQ(show.store.exactBool("automaticallyChecksForUpdates"), false);
    control<QPushButton>("checkForUpdates")->click();
    EXPECT_EQ(checks, 1);
    // The counter belongs to the fixture and is not reset by opening again, so it stays at 1 if
    // the second click asks nobody.
    open({}, false); // no controller: nothing to ask
    control<QPushButton>("checkForUpdates")->click();
    EXPECT_EQ(checks, 1);
}

TEST_F(SettingsViewTest, RowsComeAndGoWithTheirSwitchesAndModes)
{
    open();
    const struct {
        bool waveform;
        std::vector<const char*> rows;
    } waveformRows[] = {
        {true,
         {"playingCueWaveformFillColor", "playingCueWaveformStrokeColor", "playingCuePlayheadColor",
          "waveformHeight", "waveformMonoOnly"}},
    };
    // The two switches are always opposite, so a row tied to the wrong cue's switch fails in both
    // passes. The height and mono rows go with the playing cue's switch: they hide while only the
    // next cue has a waveform.
    for (const bool on : {true, false}) {
        model->showPlayingCueWaveform = on;
        model->showNextCueWaveform = !on;
        settle();
        for (const char* key : waveformRows[0].rows)
            EXPECT_EQ(rowShown(key), on) << key;
        EXPECT_EQ(rowShown("nextCueWaveformFillColor"), !on);
        EXPECT_EQ(rowShown("nextCueWaveformStrokeColor"), !on);
    }

    // With blinking off the mode makes no difference and all four rows hide. With it on, the
    // duration shows in every mode, the range in marquee and dots, and the dot count in dots
    // alone.
    const struct {
        bool blinking;
        BlinkingMode mode;
        bool modeRow, range, dots, duration;
    } blinking[] = {
        {false, BlinkingMode::dots, false, false, false, false},
        {true, BlinkingMode::normal, true, false, false, true},
        {true, BlinkingMode::marquee, true, true, false, true},
        {true, BlinkingMode::dots, true, true, true, true},
    };
    for (const auto& row : blinking) {
        SCOPED_TRACE(int(row.mode) + 10 * row.blinking);
        model->nextCueBlinking = row.blinking;
        model->nextCueBlinkingMode = row.mode;
        settle();
        // The picker's row has no name of its own here, so it is reached as the picker's parent.
        EXPECT_EQ(!control<QWidget>("nextCueBlinkingMode")->parentWidget()->isHidden(),
                  row.modeRow);
        EXPECT_EQ(rowShown("nextCueMarqueeHighlightRange"), row.range);
        EXPECT_EQ(rowShown("nextCueDotsCount"), row.dots);
        EXPECT_EQ(rowShown("nextCueBlinkingDuration"), row.duration);
        // The switch itself must stay in every state, or blinking could not be turned on again.
        EXPECT_TRUE(rowShown("nextCueBlinking"));
    }
    // Picking a mode writes it; the other card keeps its own.
    control<SegmentedPicker>("playingCueBlinkingMode")->segment(1)->click();
    EXPECT_EQ(model->playingCueBlinkingMode(), BlinkingMode::marquee);
    // The last pass above left the next cue on dots, so a pick that wrote to both cards would show
    // up as marquee here.
    EXPECT_EQ(model->nextCueBlinkingMode(), BlinkingMode::dots);
    control<SegmentedPicker>("timeDisplayMode")->segment(2)->click();
    EXPECT_EQ(model->timeDisplayMode(), TimeDisplayMode::remainingOnly);

    for (const bool on : {false, true}) {
        model->micReminderEnabled = on;
        settle();
        EXPECT_TRUE(rowShown("micReminderEnabled"));
        for (const char* key : {"micReminderLeadTime", "micReminderColor", "micReminderBadgeSize"})
            EXPECT_EQ(rowShown(key), on) << key;
        EXPECT_EQ(!control<QWidget>("micReminderPreviewRow")->isHidden(), on);
    }

    // The listener's error shows only while it does not run.
    auto* error = control<QLabel>("httpServiceError");
    server->lastError = QStringLiteral("port in use");
    server->isRunning = false;
    settle();
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), "port in use");
    // lastError still holds its text at this point; it is the running state alone that hides the
    // label.
    server->isRunning = true;
    settle();
    EXPECT_TRUE(error->isHidden());
}

TEST_F(SettingsViewTest, EachAddressRowCopiesItsOwnAddress)
{
    // A free port, stored, so no restart publishes addresses of its own (another Vantrel on the
    // machine may hold 8787).
    const quint16 port = test::freeTcpPort();
    // Each address row is named by the full URL it shows, so these strings serve both to find a
    // row and as the expected clipboard text.
    const QString first = QStringLiteral("http://192.0.2.5:%1").arg(port);
    const QString second = QStringLiteral("http://192.0.2.6:%1").arg(port);
    open({}, false, port);
    server->addresses = QStringList{"192.0.2.5", "192.0.2.6"};
    settle();
    auto* list = control<QWidget>("httpServiceAddresses");
    EXPECT_TRUE(list->findChildren<QPushButton*>().isEmpty()); // the service is off

    // Switching the service on starts its listener, which publishes this machine's addresses
    // (or an error) from the web thread; the two test addresses go in after that.
    server->isEnabled = true;
    // An error ends the wait as well as a running listener: either way the listener has had its
    // say and won't replace the test addresses.
    ASSERT_TRUE(test::waitUntil(
        [&] { return server->isRunning() || server->lastError().has_value(); }));
    server->addresses = QStringList{"192.0.2.5", "192.0.2.6"};
    settle();
    const auto copies = list->findChildren<QPushButton*>("copyAddress");
    ASSERT_EQ(copies.size(), 2);
    EXPECT_NE(list->findChild<QWidget*>(second), nullptr);
    // The button is looked up inside its own row, and the second copy must replace the first, so
    // buttons that shared one address would fail.
    list->findChild<QWidget*>(first)->findChild<QPushButton*>()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), first);
    list->findChild<QWidget*>(second)->findChild<QPushButton*>()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), second);
}

TEST_F(SettingsViewTest, ReminderRowsFollowTheMics)
{
    // The mic count is written as the plot publishes it, without the plot's own clamp.
    open({{"micReminderRows", 5}, {"micReminderEnabled", true}});
    model->micCount = 3;
    settle();
    view->show();
    EXPECT_EQ(model->micReminderRows(), 5); // the tab is not shown yet
    view->tabs()->setCurrentIndex(SettingsView::micReminderTab);
    settle();
    EXPECT_EQ(model->micReminderRows(), 3);

    // 4 rows fit 8 mics; falling to 2 mics cuts them to 2. Going back to 8 does not bring the 4
    // back, because the clamp overwrites the setting itself.
    model->micReminderRows = 4;
    model->micCount = 8;
    settle();
    model->micCount = 2;
    settle();
    EXPECT_EQ(model->micReminderRows(), 2);
    model->micCount = 8;
    settle();
    EXPECT_EQ(model->micReminderRows(), 2);

    auto* slider = control<QSlider>("micReminderRows");
    // One mic allows only one row, so the slider has nothing to choose and is disabled.
    model->micCount = 1;
    settle();
    EXPECT_FALSE(slider->isEnabled());
    model->appLanguage = AppLanguage::english;
    settle();
    EXPECT_EQ(control<QLabel>("micReminderRowsValue")->text(), "1 row(s)");

    model->micCount = 12;
    settle();
    EXPECT_TRUE(slider->isEnabled());
    // 12 mics would allow more rows, but the slider stops at 5.
    EXPECT_EQ(slider->maximum(), 5);
    slider->setValue(5);
    EXPECT_EQ(model->micReminderRows(), 5);
}

TEST_F(SettingsViewTest, ThePreviewFitsTheBoxAndNeverEnlarges)
{
    open({{"micReminderEnabled", true}});
    view->show();
    view->tabs()->setCurrentIndex(SettingsView::micReminderTab);
    auto* preview = view->findChild<MicReminderPreview*>();
    ASSERT_NE(preview, nullptr);

    // 32 mics at size 320 must be scaled down to fit, 4 at size 24 must not be, and 1e300 checks
    // that an absurd stored size still gives a grid that can be drawn.
    const struct {
        qint64 mics;
        double size;
        bool shrinks;
    } rows[] = {{32, 320, true}, {4, 24, false}, {12, 1e300, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mics);
        model->setMicCount(row.mics);
        model->micReminderRows = 5;
        model->micReminderBadgeSize = row.size;
        settle();
        EXPECT_EQ(preview->grid().numbers.size(), std::size_t(row.mics));
        EXPECT_EQ(preview->scale() < 1, row.shrinks);
        const QSizeF drawn = preview->grid().contentSize() * preview->scale();
        // The tolerance covers rounding when the scaled grid fills the box exactly.
        EXPECT_LE(drawn.width(), preview->width() + 1e-6);
        EXPECT_LE(drawn.height(), preview->height() + 1e-6);

        // No ink outside the box; at real size the grid sits in the middle.
        QImage image(preview->size() + QSize(40, 40), QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        // Drawn 20 pixels in from the corner of an image 40 pixels larger each way, which leaves a
        // magenta margin on all sides where stray ink would show.
        preview->render(&image, QPoint(20, 20));
        const QRect box(QPoint(20, 20), preview->size());
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!box.contains(x, y)) {
                    // ASSERT ends the test at the first wrong pixel instead of reporting
                    // thousands.
                    ASSERT_EQ(image.pixel(x, y), QColor(Qt::magenta).rgb()) << x << "," << y;
                }
            }
        }
        test::saveScreenshot(*preview, QString::number(row.mics));
    }
    // The last row asked for 1e300, so 512 is the limit the grid holds a badge to.
    EXPECT_EQ(preview->grid().badgeSize(), 512);

    model->setMicCount(4);
    control<QPushButton>("micReminderPreviewButton")->click();
    EXPECT_TRUE(model->micReminderPreviewOnMain());
    // The preview lists every mic, 1 to 4, without any cue being due; the second click must empty
    // the list again.
    EXPECT_EQ(model->micReminderNumbers(), (std::vector<qint64>{1, 2, 3, 4}));
    control<QPushButton>("micReminderPreviewButton")->click();
    EXPECT_FALSE(model->micReminderPreviewOnMain());
    EXPECT_TRUE(model->micReminderNumbers().empty());
}

TEST_F(SettingsViewTest, ShowingAttachesTheWebServiceBeforeAnyMainWindow)
{
    open();
    EXPECT_FALSE(server->isRunning());
    view->show();
    // The listener starts asynchronously, so the test waits for it instead of checking right after
    // show.
    ASSERT_TRUE(test::waitUntil([&] { return server->isRunning(); }));
    EXPECT_NE(listeningPort(), 0);
    EXPECT_EQ(server->manager(), model);
}

TEST_F(SettingsViewTest, TheLanguagePickerRelabelsEveryTabButTheCueTabs)
{
    open();
    view->show();
    auto* picker = control<QComboBox>("appLanguage");
    ASSERT_EQ(picker->count(), 4);
    // The three titles belong to tabs 0, 1 and 4; the tag only names the screenshots.
    const struct {
        int index;
        AppLanguage language;
        const char* titles[3];
        const char* tag;
    } rows[] = {
        {0, AppLanguage::simplifiedChinese, {"连接和显示", "时间设置", "话筒提醒"}, "zh-Hans"},
        {1, AppLanguage::traditionalChinese, {"連接和顯示", "時間設置", "話筒提醒"}, "zh-Hant"},
        {2, AppLanguage::english, {"Connection & Display", "Time Settings", "Mic Reminder"}, "en"},
        {3, AppLanguage::japanese, {"接続と表示", "時間設定", "マイク予告"}, "ja"},
    };
    // Switches on the reminder, the dots mode and the address list, so that their optional rows
    // are in the screenshots too.
    model->micReminderEnabled = true;
    model->playingCueBlinking = true;
    model->playingCueBlinkingMode = BlinkingMode::dots;
    server->addresses = QStringList{"192.0.2.5"};
    server->isEnabled = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        emit picker->activated(row.index);
        EXPECT_EQ(model->appLanguage(), row.language);
        settle();
        QTabWidget* tabs = view->tabs();
        // Qt reads a single & in a tab's text as a shortcut mark, so a literal one is written
        // "&&"; it is folded back before the comparison.
        EXPECT_EQ(tabs->tabText(0).replace("&&", "&"), QString::fromUtf8(row.titles[0]));
        EXPECT_EQ(tabs->tabText(1), QString::fromUtf8(row.titles[1]));
        EXPECT_EQ(tabs->tabText(2), "PLAYING CUE");
        EXPECT_EQ(tabs->tabText(3), "NEXT CUE");
        EXPECT_EQ(tabs->tabText(4), QString::fromUtf8(row.titles[2]));
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            settle();
            EXPECT_FALSE(
                test::saveScreenshot(*view, QStringLiteral("%1-tab%2").arg(row.tag).arg(tab + 1))
                    .isEmpty());
            // The whole form, rows below the fold too.
            auto* form = qobject_cast<QScrollArea*>(tabs->widget(tab));
            // Each page is a scroll area, and its inner widget is captured at full height, past
            // what the window can show at once.
            ASSERT_NE(form, nullptr);
            test::saveScreenshot(*form->widget(),
                                 QStringLiteral("%1-tab%2-whole").arg(row.tag).arg(tab + 1));
        }
        tabs->setCurrentIndex(0);
    }
}

/*
 * Builds the settings window's tabs and keeps their controls in step with the show settings, the
 * update manager and the web server. The constructor runs the build functions once; they create
 * the widgets, connect the user's input to the models and register steps with onRefresh().
 * ViewRefresh watches the models and the text table and calls refresh(), which redoes titles,
 * headers and generated rows and then runs those steps. Controls that signal changes made by code
 * are set behind a QSignalBlocker, so showing a value does not write it back. The reminder's row
 * count is also held to the number of mics, both when that number changes and when its tab is
 * shown.
 */
#include "SettingsView.h"

#include "MicReminderPreview.h"
#include "PortText.h"
#include "SettingControls.h"
#include "SettingRows.h"
#include "SettingsForm.h"

#include "ui/Symbols.h"
#include "ui/ViewRefresh.h"

#include "cueviews/MicReminderGrid.h"

#include "web/WebStatusServer.h"

#include "show/OSCManager.h"
#include "show/settings/SettingsTable.h"

#include "platform/UpdateManager.h"

#include "text/AppLanguage.h"
#include "text/LocalizedString.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace vantrel {
namespace {

constexpr int languagePickerWidth = 200;
constexpr int fieldWidth = 150;
constexpr int intervalPickerWidth = 150;
constexpr int rowsValueWidth = 72;
constexpr int statusDotSide = 8;
// The upper bound for the reminder's rows, whatever number is stored and however many mics there
// are.
constexpr qint64 maximumReminderRows = 5;

struct IntervalChoice {
    const char* key;
    double seconds;
};
// An entry's position is also its index in the combo box: items are added, named and read back by
// position. The stored interval is compared with these seconds for exact equality.
constexpr std::array<IntervalChoice, 3> intervalChoices{{
    {"hourly", 3600},
    {"daily", 86400},
    {"weekly", 604800},
}};

// Runs parallel to allTimeDisplayModes(): segment i shows key i and picks mode i, so both need the
// same order and length.
const std::array<const char*, 3> timeDisplayKeys = {"displayBoth", "displayElapsedOnly",
                                                    "displayRemainingOnly"};
// Runs parallel to allBlinkingModes() in the same way.
const std::array<const char*, 3> blinkingModeKeys = {"normalBlinking", "lineMarquee", "dotMarquee"};

// A text for a button or tab title, where a lone "&" would mark a shortcut.
QString buttonText(const QString& text)
{
    // replace() changes the string in place, hence the copy.
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

// A row whose only item is `widget` at the trailing edge.
QWidget* trailingRow(QWidget* widget, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(widget);
    return row;
}

QLineEdit* textField(const QString& name, const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(fieldWidth);
    return field;
}

// The text of a field that shows a model value, unless the operator is typing in it.
void showText(QLineEdit* field, const QString& text)
{
    // A focused field is left alone even where it differs from the model; the model's value
    // appears at the first refresh after the focus has gone. An equal text is skipped because
    // setText() would move the cursor and drop the selection.
    if (field->hasFocus() || field->text() == text)
        return;
    const QSignalBlocker blocker(field);
    field->setText(text);
}

// Gives -1 for a value that is not in the list, which leaves a combo box with nothing selected.
template <typename Enum, std::size_t N> int indexOf(const std::array<Enum, N>& all, Enum value)
{
    const auto it = std::find(all.begin(), all.end(), value);
    return it == all.end() ? -1 : int(it - all.begin());
}

} // namespace

SettingsView::SettingsView(OSCManager& oscManager, UpdateManager& updateManager,
                           WebStatusServer& webServer, QWidget* parent)
    : SettingsView(oscManager, updateManager, webServer, LocalizedString::shared(), parent)
{
}

SettingsView::SettingsView(OSCManager& oscManager, UpdateManager& updateManager,
                           WebStatusServer& webServer, LocalizedString& texts, QWidget* parent)
    : QWidget(parent)
    , m_oscManager(oscManager)
    , m_updateManager(updateManager)
    , m_webServer(webServer)
    , m_localizedString(texts)
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(frameWidth, frameHeight);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("settingsTabs"));
    m_tabs->setFixedSize(frameWidth, frameHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs, 0, Qt::AlignCenter);

    // The order of these calls gives each tab its index and m_forms its order. refresh() and
    // eventFilter() reach tabs through constants such as micReminderTab, so the two have to agree.
    buildConnectAndDisplayTab();
    buildTimeSettingsTab();
    buildCueTab(addTab(QStringLiteral("play.circle")), true);
    buildCueTab(addTab(QStringLiteral("forward.circle")), false);
    buildMicReminderTab();

    // Comes after the tabs, because refresh() walks the forms, rows and steps they register. The
    // build functions leave tab titles, buttons and checkboxes without text; the first refresh
    // fills them in.
    m_refresh = new ViewRefresh(this, [this] { refresh(); });
    m_refresh->observe(m_oscManager);
    m_refresh->observe(m_updateManager);
    m_refresh->observe(m_webServer);
    m_refresh->observe(m_localizedString);
    m_refresh->refreshNow();

    // Published hands subscribers the new count before it is stored.
    m_micCountSubscription = m_oscManager.micCount.subscribe([this](qint64 count) {
        // A hidden tab is skipped here, since eventFilter() does the same clamp when the tab is
        // shown. The count is passed on because micCount() would still give the old number.
        if (m_forms.size() > micReminderTab && m_forms[micReminderTab]->isVisible())
            clampReminderRows(count);
    });
}

SettingsView::~SettingsView() = default;

SettingsForm* SettingsView::addTab(const QString& symbol)
{
    auto* form = new SettingsForm(m_localizedString, m_tabs);
    // The icon is drawn once, in the text colour and pixel ratio of this moment. The tab's title
    // stays empty until refresh() sets it.
    const QColor tint = palette().color(QPalette::WindowText);
    m_tabs->addTab(form, QIcon(symbolPixmap(symbol, QSize(16, 16), tint, devicePixelRatioF())),
                   QString());
    m_forms.push_back(form);
    return form;
}

// Returns null, and adds nothing, when the key is unknown or the setting gets no generated row.
// Callers that later show or hide a row use the pointer unchecked, so their keys must name
// settings that do get one.
SettingRow* SettingsView::addSettingRow(SettingsForm* form, QWidget* section, const QString& key)
{
    const SettingDescriptor* setting = findSetting(key);
    // A misspelt key stops a debug build here; in a release build the assertion is empty and the
    // null check below takes over.
    Q_ASSERT(setting);
    SettingRow* row =
        setting ? SettingRow::create(*setting, m_oscManager, m_localizedString, section) : nullptr;
    if (!row)
        return nullptr;
    form->addRow(section, row);
    m_settingRows.push_back(row);
    return row;
}

// The refresh step keeps the label's pointer for good, so the label has to live as long as the
// view. Widgets that are thrown away and rebuilt, such as the address rows, cannot take their
// labels from here.
QLabel* SettingsView::keyedLabel(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(m_localizedString.localized(key));
    onRefresh([this, label, key] { label->setText(m_localizedString.localized(key)); });
    return label;
}

// The hand-built sections follow one pattern: create the widgets, connect the user's signals to a
// model, then register a refresh step that shows the model's state. The display section alone is
// generated from the settings table.
void SettingsView::buildConnectAndDisplayTab()
{
    SettingsForm* form = addTab(QStringLiteral("link"));
    LocalizedString& texts = m_localizedString;

    // General: the language, by its own name in every language.
    QWidget* general = form->addSection(QStringLiteral("general"));
    auto* language = new QuietComboBox(general);
    language->setObjectName(QStringLiteral("appLanguage"));
    language->setFixedWidth(languagePickerWidth);
    // Items follow the order of allAppLanguages(), so an item's index is also the index into that
    // list, for reading and for writing.
    for (const AppLanguage choice : allAppLanguages())
        language->addItem(displayName(choice));
    form->addRow(general,
                 labelledRow(keyedLabel(QStringLiteral("language"), general), language, general));
    // activated fires for a choice made by the user and not for setCurrentIndex(), so a refresh
    // cannot change the language.
    connect(language, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(allAppLanguages().size()))
            m_oscManager.appLanguage = allAppLanguages()[std::size_t(index)];
    });
    onRefresh([this, language] {
        const QSignalBlocker blocker(language);
        language->setCurrentIndex(indexOf(allAppLanguages(), m_oscManager.appLanguage()));
    });

    // QLab's address, the link's state and the connect button.
    QWidget* link = form->addSection(QStringLiteral("qlabConnection"));
    auto* host = textField(QStringLiteral("qlabHost"), QStringLiteral("127.0.0.1"), link);
    form->addRow(link, labelledRow(keyedLabel(QStringLiteral("ipAddress"), link), host, link));
    // textEdited fires for typing and not for setText(), so showing the stored address does not
    // write it back.
    connect(host, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_oscManager.qlabHost = text; });
    auto* port = textField(QStringLiteral("qlabPort"), QStringLiteral("53000"), link);
    form->addRow(link, labelledRow(keyedLabel(QStringLiteral("port"), link), port, link));
    connect(port, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Text that does not parse as a port leaves the model as it was. The field keeps it while
        // it has the focus; a refresh after that brings the stored port back.
        if (const auto value = parsePortText(text))
            m_oscManager.qlabPort = *value;
    });

    auto* status = new QWidget(link);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    auto* dot = new QLabel(status);
    dot->setObjectName(QStringLiteral("connectionDot"));
    dot->setFixedSize(statusDotSide, statusDotSide);
    auto* statusText = new QLabel(status);
    statusText->setObjectName(QStringLiteral("connectionStatus"));
    makeSecondary(statusText);
    statusLayout->addWidget(dot);
    statusLayout->addWidget(statusText);
    form->addRow(link,
                 labelledRow(keyedLabel(QStringLiteral("connectionStatus"), link), status, link));

    auto* connectButton = new QPushButton(link);
    connectButton->setObjectName(QStringLiteral("connectButton"));
    form->addRow(link, trailingRow(connectButton, link));
    // The state is read at the click and not taken from the button's text, so the click acts on
    // the link as it is now.
    connect(connectButton, &QPushButton::clicked, this, [this] {
        if (m_oscManager.isConnected())
            m_oscManager.disconnect();
        else
            m_oscManager.reconnect();
    });
    // texts is itself a reference, so capturing it by reference binds to the text table and not to
    // a local; the step can use it after this function has returned.
    onRefresh([this, host, port, dot, statusText, connectButton, &texts] {
        const bool connected = m_oscManager.isConnected();
        showText(host, m_oscManager.qlabHost());
        showText(port, QString::number(m_oscManager.qlabPort()));
        // Address and port are locked while connected: to change them the operator disconnects
        // first.
        host->setEnabled(!connected);
        port->setEnabled(!connected);
        // The radius of 4 is half of statusDotSide, which makes the square a circle; the two have
        // to change together.
        dot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 4px;")
                .arg(connected ? QStringLiteral("#34c759") : QStringLiteral("#ff3b30")));
        statusText->setText(texts.localized(connected ? QStringLiteral("connected")
                                                      : QStringLiteral("disconnected")));
        connectButton->setText(buttonText(texts.localized(
            connected ? QStringLiteral("disconnectQLAB") : QStringLiteral("connectQLAB"))));
    });

    // The main window's panels and the mic badges.
    QWidget* display = form->addSection(QStringLiteral("displaySettings"));
    // The rows appear in the order of these keys, and each key has to exist in the settings table.
    for (const char* key : {"showPlayingCue", "showNextCue", "showTimer", "swapCuePositions",
                            "showLevelMeter", "micBadgeSize", "micBadgeColor"})
        addSettingRow(form, display, QString::fromLatin1(key));

    // The LAN web service.
    QWidget* web = form->addSection(QStringLiteral("httpService"));
    auto* webEnabled = new QCheckBox(web);
    webEnabled->setObjectName(QStringLiteral("httpServiceEnabled"));
    form->addRow(web, webEnabled);
    // toggled fires for setChecked() as well, so the refresh step below needs its blocker to avoid
    // assigning the state it has just read.
    connect(webEnabled, &QCheckBox::toggled, this, [this](bool on) { m_webServer.isEnabled = on; });
    auto* webPort = textField(QStringLiteral("httpServicePort"), QStringLiteral("8787"), web);
    form->addRow(web,
                 labelledRow(keyedLabel(QStringLiteral("httpServicePort"), web), webPort, web));
    // Typing 8787 passes through 8, 87 and 878, which are dropped; the server's port changes once,
    // at the last digit.
    connect(webPort, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Ports below 1024 are the system's; shorter prefixes of a port typed are ignored too.
        if (const auto value = parsePortText(text); value && *value >= 1024)
            m_webServer.port = *value;
    });
    auto* webError = new QLabel(web);
    webError->setObjectName(QStringLiteral("httpServiceError"));
    webError->setTextFormat(Qt::PlainText);
    webError->setWordWrap(true);
    webError->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    QFont caption = webError->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    webError->setFont(caption);
    form->addRow(web, webError);
    auto* addresses = new QWidget(web);
    addresses->setObjectName(QStringLiteral("httpServiceAddresses"));
    // Stays empty here; the refresh step below fills it through rebuildAddressRows().
    m_addressRows = new QVBoxLayout(addresses);
    m_addressRows->setContentsMargins(0, 0, 0, 0);
    m_addressRows->setSpacing(8);
    form->addRow(web, addresses);
    onRefresh([this, webEnabled, webPort, webError, &texts] {
        {
            const QSignalBlocker blocker(webEnabled);
            webEnabled->setChecked(m_webServer.isEnabled());
        }
        webEnabled->setText(buttonText(texts.localized(QStringLiteral("enableHttpService"))));
        showText(webPort, QString::number(m_webServer.port()));
        // The port can be edited only with the service switched off.
        webPort->setEnabled(!m_webServer.isEnabled());
        const auto& error = m_webServer.lastError();
        webError->setText(error.value_or(QString()));
        // An error that is still recorded while the server runs is not shown.
        webError->setVisible(error.has_value() && !m_webServer.isRunning());
        rebuildAddressRows();
    });

    // Update checks.
    QWidget* updates = form->addSection(QStringLiteral("autoUpdate"));
    auto* automatic = new QCheckBox(updates);
    automatic->setObjectName(QStringLiteral("automaticallyChecksForUpdates"));
    form->addRow(updates, automatic);
    connect(automatic, &QCheckBox::toggled, this,
            [this](bool on) { m_updateManager.setAutomaticallyChecksForUpdates(on); });
    auto* interval = new QuietComboBox(updates);
    interval->setObjectName(QStringLiteral("updateCheckInterval"));
    interval->setFixedWidth(intervalPickerWidth);
    // The items start without text, and the refresh step names them in the current language.
    for (const auto& choice : intervalChoices)
        interval->addItem(QString(), choice.seconds);
    form->addRow(updates, labelledRow(keyedLabel(QStringLiteral("updateCheckInterval"), updates),
                                      interval, updates));
    connect(interval, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(intervalChoices.size()))
            m_updateManager.setUpdateCheckInterval(intervalChoices[std::size_t(index)].seconds);
    });
    auto* checkNow = new QPushButton(updates);
    checkNow->setObjectName(QStringLiteral("checkForUpdates"));
    form->addRow(updates, trailingRow(checkNow, updates));
    connect(checkNow, &QPushButton::clicked, this, [this] {
        // Without an updater controller the click does nothing.
        if (m_updateManager.updaterController())
            m_updateManager.checkForUpdates();
    });
    onRefresh([this, automatic, interval, checkNow, &texts] {
        {
            const QSignalBlocker blocker(automatic);
            automatic->setChecked(m_updateManager.automaticallyChecksForUpdates());
        }
        automatic->setText(
            buttonText(texts.localized(QStringLiteral("automaticallyCheckForUpdates"))));
        const QSignalBlocker blocker(interval);
        // A stored interval of 86400 matches the second entry and selects 1; 7200 matches none and
        // leaves -1.
        int selected = -1;
        for (std::size_t i = 0; i < intervalChoices.size(); ++i) {
            interval->setItemText(int(i),
                                  texts.localized(QString::fromLatin1(intervalChoices[i].key)));
            if (m_updateManager.updateCheckInterval() == intervalChoices[i].seconds)
                selected = int(i);
        }
        interval->setCurrentIndex(selected); // none for an interval of another length
        checkNow->setText(buttonText(texts.localized(QStringLiteral("checkForUpdates"))));
    });
}

// Runs at every refresh, so it first compares the wanted rows with those on screen. Rebuilding
// them each time would drop a selected address and replace a copy button while it is being
// pressed.
void SettingsView::rebuildAddressRows()
{
    QStringList shown;
    // With the service off the list stays empty, and the rows of an earlier list are removed
    // below.
    if (m_webServer.isEnabled()) {
        for (const QString& address : m_webServer.addresses())
            shown << QStringLiteral("http://%1:%2").arg(address).arg(m_webServer.port());
    }
    const QString language = m_localizedString.localized(QStringLiteral("httpServiceAddress"));
    // Each row remembers the label text it was built with, so a change of language forces a
    // rebuild even when the addresses are the same. An empty list has no row to compare and goes
    // on to the code below, which then just clears the layout.
    if (shown == m_shownAddresses && !shown.isEmpty() && m_addressRows->count() > 0 &&
        m_addressRows->itemAt(0)->widget()->property("language").toString() == language)
        return;
    m_shownAddresses = shown;
    // takeAt() hands over the layout item but leaves its widget alive, so both are deleted;
    // without the first delete the old rows would stay on screen.
    while (QLayoutItem* item = m_addressRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* parent = m_addressRows->parentWidget();
    for (const QString& text : shown) {
        auto* row = new QWidget(parent);
        row->setObjectName(text);
        row->setProperty("language", language);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(language, row);
        auto* address = new QLabel(text, row);
        address->setObjectName(QStringLiteral("address"));
        address->setTextFormat(Qt::PlainText);
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        makeSecondary(address);
        auto* copy = new QPushButton(
            buttonText(m_localizedString.localized(QStringLiteral("copyAddress"))), row);
        copy->setObjectName(QStringLiteral("copyAddress"));
        // Captured by value: the loop variable refers into a list that is gone by the time of a
        // click.
        connect(copy, &QPushButton::clicked, this, [text] {
            QClipboard* clipboard = QApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        });
        layout->addWidget(label);
        layout->addStretch(1);
        layout->addWidget(address);
        layout->addWidget(copy);
        m_addressRows->addWidget(row);
    }
}

void SettingsView::buildTimeSettingsTab()
{
    SettingsForm* form = addTab(QStringLiteral("clock"));

    QWidget* mode = form->addSection(QStringLiteral("timeDisplayMode"));
    // One segment per mode, so the index of a picked segment is a valid position in
    // allTimeDisplayModes() and is used unchecked below.
    auto* picker = new SegmentedPicker(int(allTimeDisplayModes().size()), mode);
    picker->setObjectName(QStringLiteral("timeDisplayMode"));
    form->addRow(mode, picker);
    connect(picker, &SegmentedPicker::picked, this, [this](int index) {
        m_oscManager.timeDisplayMode = allTimeDisplayModes()[std::size_t(index)];
    });
    onRefresh([this, picker] {
        for (int i = 0; i < picker->count(); ++i)
            picker->segment(i)->setText(buttonText(
                m_localizedString.localized(QString::fromLatin1(timeDisplayKeys[std::size_t(i)]))));
        picker->setCurrentIndex(indexOf(allTimeDisplayModes(), m_oscManager.timeDisplayMode()));
    });

    QWidget* fonts = form->addSection(QStringLiteral("playbackTimeFontSettings"));
    for (const char* key : {"elapsedTimeFontSize", "elapsedTimeFontName", "cueNumberFontSize"})
        addSettingRow(form, fonts, QString::fromLatin1(key));

    QWidget* progress = form->addSection(QStringLiteral("progressBarSettings"));
    addSettingRow(form, progress, QStringLiteral("playingCueProgressColor"));
}

// Builds both cue tabs. Shared key endings are joined to the prefix, so "playingCue" and
// "BorderWidth" give "playingCueBorderWidth"; keys that do not follow this pattern are written out
// in full.
void SettingsView::buildCueTab(SettingsForm* form, bool playing)
{
    const QString prefix = playing ? QStringLiteral("playingCue") : QStringLiteral("nextCue");
    // Captures by reference, which is fine only because it is used within this call. The refresh
    // step below outlives the call and takes copies.
    const auto add = [&](QWidget* section, const QString& key) {
        return addSettingRow(form, section, key);
    };

    QWidget* fonts = form->addSection(QStringLiteral("fontSettings"));
    add(fonts, prefix + QStringLiteral("TitleFontSize"));
    add(fonts, prefix + QStringLiteral("TitleFontName"));
    add(fonts,
        playing ? QStringLiteral("activeCueFontSize") : QStringLiteral("playheadCueFontSize"));
    add(fonts, prefix + QStringLiteral("FontName"));
    add(fonts, prefix + QStringLiteral("BadgeFontSize"));
    if (playing)
        add(fonts, QStringLiteral("playingCueCompactFontSize"));

    QWidget* border = form->addSection(QStringLiteral("borderSettings"));
    add(border, prefix + QStringLiteral("BorderWidth"));
    add(border, prefix + QStringLiteral("BlinkingColor"));

    // The waveform rows that only show with the waveform: a section of their own on the
    // PLAYING CUE tab, the end of the border section on the NEXT CUE tab.
    QWidget* waveform = playing ? form->addSection(QStringLiteral("waveformSettings")) : border;
    const QString showKey =
        playing ? QStringLiteral("showPlayingCueWaveform") : QStringLiteral("showNextCueWaveform");
    add(waveform, showKey);
    // The switch that shows the waveform is left out of this list, so it stays visible when the
    // others are hidden. A braced list is evaluated from left to right, which puts the fill
    // colour's row above the stroke colour's.
    std::vector<QWidget*> waveformRows = {
        add(waveform, prefix + QStringLiteral("WaveformFillColor")),
        add(waveform, prefix + QStringLiteral("WaveformStrokeColor"))};
    if (playing) {
        waveformRows.push_back(add(waveform, QStringLiteral("playingCuePlayheadColor")));
        waveformRows.push_back(add(waveform, QStringLiteral("waveformHeight")));
        waveformRows.push_back(add(waveform, QStringLiteral("waveformMonoOnly")));
    }
    // Takes its own copy of the row list, since the local vector ends with this function. A hidden
    // row keeps its setting; only its visibility changes.
    onRefresh([this, waveformRows, playing] {
        const bool shown =
            playing ? m_oscManager.showPlayingCueWaveform() : m_oscManager.showNextCueWaveform();
        for (QWidget* row : waveformRows)
            row->setVisible(shown);
    });

    buildBlinkingBlock(form, form->addSection(QStringLiteral("blinkingEffect")), prefix);
}

void SettingsView::buildBlinkingBlock(SettingsForm* form, QWidget* section, const QString& prefix)
{
    // Decides which cue's properties the whole block works on: any prefix other than "playingCue"
    // means the next cue.
    const bool playing = prefix == QStringLiteral("playingCue");
    addSettingRow(form, section, prefix + QStringLiteral("Blinking"));

    auto* picker = new SegmentedPicker(int(allBlinkingModes().size()), section);
    picker->setObjectName(prefix + QStringLiteral("BlinkingMode"));
    QWidget* modeRow =
        labelledRow(keyedLabel(QStringLiteral("blinkingMode"), section), picker, section);
    form->addRow(section, modeRow);
    // Refers to a property of the manager and not to a local, so the lambdas below can keep the
    // reference after this function returns.
    auto& mode = playing ? m_oscManager.playingCueBlinkingMode : m_oscManager.nextCueBlinkingMode;
    connect(picker, &SegmentedPicker::picked, this,
            [&mode](int index) { mode = allBlinkingModes()[std::size_t(index)]; });

    QWidget* range = addSettingRow(form, section, prefix + QStringLiteral("MarqueeHighlightRange"));
    QWidget* dots = addSettingRow(form, section, prefix + QStringLiteral("DotsCount"));
    QWidget* duration = addSettingRow(form, section, prefix + QStringLiteral("BlinkingDuration"));

    auto& enabled = playing ? m_oscManager.playingCueBlinking : m_oscManager.nextCueBlinking;
    onRefresh([this, picker, &mode, &enabled, modeRow, range, dots, duration] {
        for (int i = 0; i < picker->count(); ++i)
            picker->segment(i)->setText(buttonText(m_localizedString.localized(
                QString::fromLatin1(blinkingModeKeys[std::size_t(i)]))));
        picker->setCurrentIndex(indexOf(allBlinkingModes(), mode()));
        // With blinking off only the switch remains. With it on, the mode and duration rows show;
        // the dots mode adds the range and the dot count, the normal mode adds neither, and any
        // other mode adds the range alone.
        const bool on = enabled();
        modeRow->setVisible(on);
        range->setVisible(on && mode() != BlinkingMode::normal);
        dots->setVisible(on && mode() == BlinkingMode::dots);
        duration->setVisible(on);
    });
}

void SettingsView::buildMicReminderTab()
{
    SettingsForm* form = addTab(QStringLiteral("bell"));
    form->installEventFilter(this); // the row clamp runs each time the tab is shown
    QWidget* section = form->addSection(QStringLiteral("micReminder"));

    addSettingRow(form, section, QStringLiteral("micReminderEnabled"));
    // Collects what disappears when the reminder is off. The switch itself is not in it, so the
    // reminder can be turned on again.
    std::vector<QWidget*> rows;
    for (const char* key :
         {"micReminderLeadTime", "micReminderBlinkDuration", "micReminderBlinkCount",
          "micReminderColor", "micReminderSeparateWindow", "micReminderBadgeSize"})
        rows.push_back(addSettingRow(form, section, QString::fromLatin1(key)));

    // The rows row: over the rows in force, up to what the mics allow.
    auto* rowCount = new QWidget(section);
    rowCount->setObjectName(QStringLiteral("micReminderRowsRow"));
    auto* rowLayout = new QVBoxLayout(rowCount);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(4);
    auto* rowsValue = new QLabel(rowCount);
    rowsValue->setObjectName(QStringLiteral("micReminderRowsValue"));
    rowsValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rowsValue->setFixedWidth(rowsValueWidth);
    makeSecondary(rowsValue);
    rowLayout->addWidget(labelledRow(keyedLabel(QStringLiteral("micReminderRowCount"), rowCount),
                                     rowsValue, rowCount));
    // The slider's range is set in the refresh step, because its upper end follows the number of
    // mics. That is why this row is built by hand and not from fixed slider steps.
    auto* rowsSlider = new QuietSlider(rowCount);
    rowsSlider->setObjectName(QStringLiteral("micReminderRows"));
    rowsSlider->setPageStep(1);
    rowLayout->addWidget(rowsSlider);
    form->addRow(section, rowCount);
    rows.push_back(rowCount);
    connect(rowsSlider, &QSlider::valueChanged, this, [this](int value) {
        // The slider's range dates from the last refresh, so the value is held to the present mic
        // count once more: with 3 mics a value of 5 gives min(3, 5, 5) = 3. No mics count as one.
        const qint64 mics = std::max<qint64>(m_oscManager.micCount(), 1);
        m_oscManager.micReminderRows =
            std::min({mics, std::max<qint64>(value, 1), maximumReminderRows});
    });

    // The preview and its button.
    auto* previewRow = new QWidget(section);
    previewRow->setObjectName(QStringLiteral("micReminderPreviewRow"));
    auto* previewLayout = new QVBoxLayout(previewRow);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(10);
    m_preview = new MicReminderPreview(previewRow);
    previewLayout->addWidget(m_preview);
    auto* previewButton = new QPushButton(previewRow);
    previewButton->setObjectName(QStringLiteral("micReminderPreviewButton"));
    previewButton->setDefault(true); // the prominent style
    previewButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    previewLayout->addWidget(previewButton);
    form->addRow(section, previewRow);
    rows.push_back(previewRow);
    connect(previewButton, &QPushButton::clicked, this,
            [this] { m_oscManager.toggleMicReminderPreview(); });

    onRefresh([this, rows, rowsValue, rowsSlider, previewButton] {
        const bool on = m_oscManager.micReminderEnabled();
        for (QWidget* row : rows)
            row->setVisible(on);

        const qint64 limit = rowLimit();
        const qint64 current = currentRows();
        // The number is put in by plain replacement, so every translation of this text has to
        // contain "%d" for the number to appear.
        rowsValue->setText(m_localizedString.localized(QStringLiteral("micReminderRows"))
                               .replace(QStringLiteral("%d"), QString::number(current)));
        {
            // setRange() moves a value that falls outside the new range, which would emit
            // valueChanged and overwrite the stored rows. Range and value are therefore both set
            // with the signals blocked.
            const QSignalBlocker blocker(rowsSlider);
            rowsSlider->setRange(1, int(limit));
            rowsSlider->setValue(int(current));
        }
        // With a limit of 1 there is nothing to choose.
        rowsSlider->setEnabled(limit > 1);
        previewButton->setText(
            buttonText(m_localizedString.localized(QStringLiteral("micReminderPreviewButton"))));

        const qint64 mics = std::max<qint64>(m_oscManager.micCount(), 1);
        MicReminderGridFace face;
        // One badge per mic, numbered from 1: three mics give 1, 2, 3, and no mics still give a
        // single badge. The cap of 10000 bounds the list for very large counts.
        face.numbers.resize(std::size_t(std::min<qint64>(mics, 10000)));
        for (std::size_t i = 0; i < face.numbers.size(); ++i)
            face.numbers[i] = qint64(i) + 1;
        // A stored size below 16 is previewed at 16; the setting itself is not changed.
        face.size = std::max(m_oscManager.micReminderBadgeSize(), 16.0);
        face.columns = micReminderGridColumns(m_oscManager.micCount(), current);
        face.lit = true;
        face.showsBackground = false;
        face.color = m_oscManager.micReminderColor();
        // The badges use the elapsed time's font, so a font picked on the time settings tab shows
        // in this preview too.
        face.fontName = m_oscManager.elapsedTimeFontName();
        face.fontDesign = m_oscManager.elapsedTimeFontDesign();
        // The badge size is held to what can be drawn (512) before the layout.
        m_preview->setGrid(
            face, micReminderContentSize(m_oscManager.micCount(), current, face.badgeSize()));
    });
}

// The slider's upper end, from 1 to 5: no mics give 1, three give 3 and twelve give 5.
qint64 SettingsView::rowLimit() const
{
    return std::min(std::max<qint64>(m_oscManager.micCount(), 1), maximumReminderRows);
}

// The rows in force, worked out without writing anything: 4 stored rows with 2 mics give min(2, 4,
// 5) = 2. The stored 4 remains, and the result cannot exceed rowLimit().
qint64 SettingsView::currentRows() const
{
    return std::min({std::max<qint64>(m_oscManager.micCount(), 1),
                     std::max<qint64>(m_oscManager.micReminderRows(), 1), maximumReminderRows});
}

// Unlike currentRows(), this writes the lowered number back. With 5 rows stored and a count
// falling from 8 to 3 it stores min(5, 3, 5) = 3, and a later rise in mics does not bring the 5
// back. The count is a parameter because the manager may not hold the new one yet.
void SettingsView::clampReminderRows(qint64 micCount)
{
    m_oscManager.micReminderRows = std::min({std::max<qint64>(m_oscManager.micReminderRows(), 1),
                                             std::max<qint64>(micCount, 1), maximumReminderRows});
}

// Nothing tells this method what has changed, so it redoes texts and values alike. What it calls
// should only show state: a write to an observed model from here could ask for another refresh.
void SettingsView::refresh()
{
    m_tabs->setTabText(connectAndDisplayTab, buttonText(m_localizedString.localized(
                                                 QStringLiteral("connectAndDisplay"))));
    m_tabs->setTabText(timeSettingsTab,
                       buttonText(m_localizedString.localized(QStringLiteral("timeSettings"))));
    // The titles of the two cue tabs are fixed and do not go through the text table.
    m_tabs->setTabText(playingCueTab, QStringLiteral("PLAYING CUE"));
    m_tabs->setTabText(nextCueTab, QStringLiteral("NEXT CUE"));
    m_tabs->setTabText(micReminderTab,
                       buttonText(m_localizedString.localized(QStringLiteral("micReminder"))));
    for (SettingsForm* form : m_forms)
        form->relabel();
    for (SettingRow* row : m_settingRows) {
        row->relabel();
        row->sync();
    }
    // The steps cover what the generated rows cannot do themselves: the hand-built controls, and
    // rows whose visibility depends on another setting.
    for (const auto& step : m_refreshSteps)
        step();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs each time the view is shown, so attach() has to cope with being given the same manager
    // again.
    m_webServer.attach(m_oscManager);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    // The size is tested before the index is used. Nothing is swallowed here: the form still
    // handles its own show event after the clamp.
    if (event->type() == QEvent::Show && m_forms.size() > micReminderTab &&
        watched == m_forms[micReminderTab])
        clampReminderRows(m_oscManager.micCount());
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel

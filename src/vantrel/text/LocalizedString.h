#pragma once

#include "text/AppLanguage.h"

#include "shared/ObservableObject.h"
#include "shared/Published.h"

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace vantrel {

class NotificationCenter;
class UserDefaults;

// Posted on the notification centre after every assignment of the interface language (also of
// an unchanged one) and once at start when a stored language is applied. No user info.
inline const QString languageChangedNotification = QStringLiteral("languageChanged");

// One row of the program's text table: a key and its texts in allAppLanguages() order.
struct LocalizedStringRow {
    const char* key;
    std::array<const char*, 4> texts; // UTF-8: zh-Hans, zh-Hant, en, ja
};

// The labels of the settings window, the font picker and the About panel in four languages,
// and the interface language with its persistence.
//
// Main thread only. The shared instance is created on first access and lives until the process
// ends; views that show its texts observe it (objectWillChange) so a language change redraws them.
class LocalizedString : public ObservableObject {
    Q_OBJECT
public:
    using Texts = QHash<AppLanguage, QString>;
    using Table = QHash<QString, Texts>;

    // The settings key shared with the show model's own language setting.
    static inline const QString languageKey = QStringLiteral("appLanguage");

    // Applies a language stored under "appLanguage" (writing it back and posting
    // "languageChanged" once); a missing or unknown value leaves simplifiedChinese and does
    // nothing else. For tests: its own store and notification centre.
    LocalizedString(UserDefaults& defaults, NotificationCenter& notifications,
                    QObject* parent = nullptr);

    // The process's instance, over UserDefaults::standard() (looked up at each use, so a store
    // replaced with setStandardFile is followed) and NotificationCenter::defaultCenter().
    static LocalizedString& shared();
    // Fills shared()'s table. Calling it again leaves the table as it was.
    static void registerStrings();
    // Fills this instance's table from tableRows(), replacing entries of the same keys.
    void registerStringsInto();

    // The interface language. Every write publishes the language, then stores its raw value
    // under "appLanguage" and posts "languageChanged", also when the language is unchanged.
    Published<AppLanguage> currentLanguage;
    // The same as writing currentLanguage.
    void setCurrentLanguage(AppLanguage language);

    // The key's text in the current language, else its Simplified Chinese text, else the key.
    QString localized(const QString& key) const;

    const Table& strings() const { return m_strings; }
    void setStrings(Table strings);

    // The full table, in display order.
    static const std::vector<LocalizedStringRow>& tableRows();

private:
    LocalizedString(std::function<UserDefaults&()> defaults, NotificationCenter& notifications,
                    QObject* parent);
    void applyStoredLanguage();
    void languageDidChange();

    std::function<UserDefaults&()> m_defaults;
    NotificationCenter& m_notifications;
    Table m_strings;
};

} // namespace vantrel

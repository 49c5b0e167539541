/*
 * Keeps the text table and the current interface language, and looks texts up by both. Every
 * language change, including the stored one applied during construction, goes through
 * currentLanguage, whose callback saves the code and then posts the notification. The table starts
 * empty, so until it is filled a lookup returns the key itself.
 */
#include "text/LocalizedString.h"

#include "shared/NotificationCenter.h"
#include "shared/ThreadCheck.h"
#include "shared/UserDefaults.h"

namespace vantrel {

LocalizedString::LocalizedString(UserDefaults& defaults, NotificationCenter& notifications,
                                 QObject* parent)
    : LocalizedString([&defaults]() -> UserDefaults& { return defaults; }, notifications, parent)
{
}

LocalizedString::LocalizedString(std::function<UserDefaults&()> defaults,
                                 NotificationCenter& notifications, QObject* parent)
    : ObservableObject(parent)
    , currentLanguage(this, AppLanguage::simplifiedChinese,
                      [this](const AppLanguage&) { languageDidChange(); })
    , m_defaults(std::move(defaults))
    , m_notifications(notifications)
{
    // Applying a language runs languageDidChange, which uses m_defaults and m_notifications, so it
    // has to wait until all members are initialised.
    applyStoredLanguage();
}

LocalizedString& LocalizedString::shared()
{
    VANTREL_ASSERT_MAIN_THREAD();
    // The standard store is looked up at each use: a program may replace it after this exists.
    static LocalizedString instance([]() -> UserDefaults& { return UserDefaults::standard(); },
                                    NotificationCenter::defaultCenter(), nullptr);
    return instance;
}

void LocalizedString::registerStrings()
{
    shared().registerStringsInto();
}

void LocalizedString::registerStringsInto()
{
    VANTREL_ASSERT_MAIN_THREAD();
    for (const LocalizedStringRow& row : tableRows()) {
        Texts texts;
        for (std::size_t i = 0; i < allAppLanguages().size(); ++i)
            texts.insert(allAppLanguages()[i], QString::fromUtf8(row.texts[i]));
        // Inserting replaces an entry with the same key, while entries under other keys stay.
        m_strings.insert(QString::fromUtf8(row.key), texts);
    }
}

void LocalizedString::setCurrentLanguage(AppLanguage language)
{
    VANTREL_ASSERT_MAIN_THREAD();
    currentLanguage = language;
}

QString LocalizedString::localized(const QString& key) const
{
    const auto entry = m_strings.constFind(key);
    if (entry == m_strings.constEnd())
        return key;
    // Tries the current language, then Simplified Chinese: an entry with only "en" and "zh-Hans"
    // shows the latter under Japanese. A text that is present but empty is returned as it is.
    for (AppLanguage language : {currentLanguage.get(), AppLanguage::simplifiedChinese}) {
        const auto text = entry->constFind(language);
        if (text != entry->constEnd())
            return *text;
    }
    return key;
}

void LocalizedString::setStrings(Table strings)
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Replaces the whole table, including registered rows, and notifies no observers by itself.
    m_strings = std::move(strings);
}

void LocalizedString::applyStoredLanguage()
{
    const auto stored = m_defaults().text(languageKey);
    if (!stored)
        return;
    // An unknown code such as "fr" is left in the store untouched, because nothing is assigned and
    // so nothing is written back.
    if (const auto language = appLanguageFromRawValue(*stored))
        setCurrentLanguage(*language);
}

void LocalizedString::languageDidChange()
{
    // Subscribers have seen the new language; the notification follows the stored value.
    m_defaults().setString(languageKey, rawValue(currentLanguage.get()));
    m_notifications.post(languageChangedNotification);
}

} // namespace vantrel

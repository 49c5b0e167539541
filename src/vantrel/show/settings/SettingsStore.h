#pragma once

#include "show/settings/SettingsTable.h"

#include "shared/Subscription.h"

#include <vector>

namespace vantrel {

class LocalizedString;
class UserDefaults;

// Keeps the show model's settings in the user defaults, driven by the settings table.
//
// load() reads every setting once; a missing or unreadable value leaves the default (or sets
// the colour fallback). bind() then subscribes one writer per setting, in table order; a new
// subscription receives the current value at once, so binding writes every setting back, and
// from then on every write of a setting, also of an unchanged value, is stored at once.
// "appLanguage" is shared with the text table: loading a stored language and every write of
// it set the text table's language too.
//
// Main thread only. The store, the text table and the bound settings must outlive it; the
// subscriptions end when it is destroyed.
class SettingsStore {
public:
    SettingsStore(UserDefaults& defaults, LocalizedString& text);

    void load(ShowSettings& settings) const;
    void bind(ShowSettings& settings);

    std::size_t bindingCount() const { return m_cancellables.size(); }

private:
    void loadLanguage(ShowSettings& settings) const;
    template <typename T>
    void loadRow(ShowSettings& settings, const SettingDescriptor& row,
                 Published<T> ShowSettings::*member) const;
    template <typename T> void write(const SettingDescriptor& row, const T& value);

    UserDefaults& m_defaults;
    LocalizedString& m_text;
    std::vector<Subscription> m_cancellables;
};

} // namespace vantrel

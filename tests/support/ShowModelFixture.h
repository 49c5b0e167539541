#pragma once

#include "show/OSCManager.h"

#include "text/LocalizedString.h"

#include "waveform/WaveformPreloader.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/ManualScheduler.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace vantrel::test {

// Stands in for the waveform store: keeps every path it is handed, in order. Thread-safe.
struct RecordingPreloader final : WaveformPreloader {
    void preloadWaveforms(const QStringList& paths) override
    {
        std::lock_guard lock(mutex);
        preloaded << paths;
    }
    QStringList paths() const
    {
        std::lock_guard lock(mutex);
        return preloaded;
    }

    mutable std::mutex mutex;
    QStringList preloaded;
};

// A show model over a store, text table, notification centre, scheduler and preloader of its
// own; nothing of it reaches the process's shared objects. Seed the store before build(): the
// text table and the model read it when they are made. Use it as a member where a test holds
// several models or other fixtures; derive from ShowModelFixture otherwise.
struct ShowModelHolder {
    QTemporaryDir dir;
    UserDefaults store{dir.path() + "/defaults.json"};
    NotificationCenter notifications;
    ManualScheduler scheduler;
    RecordingPreloader preloader;
    std::unique_ptr<LocalizedString> text;
    std::unique_ptr<OSCManager> manager;
    int languageChangedPosts = 0;
    Subscription languageObserver = notifications.addObserver(
        languageChangedNotification, [this](const Notification&) { ++languageChangedPosts; });

    void seed(const QVariantMap& values)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
            ASSERT_TRUE(store.setValue(it.key(), it.value())) << it.key().toStdString();
    }

    // A new model (the old one goes first). Its first UI tick has run; what it publishes
    // arrives at the next event-loop turn.
    OSCManager& build(OSCManager::LinkOptions linkOptions = {})
    {
        manager.reset();
        text = std::make_unique<LocalizedString>(store, notifications);
        languageChangedPosts = 0; // count the model's own posts
        manager = std::make_unique<OSCManager>(store, *text, scheduler, std::move(linkOptions),
                                               preloader);
        return *manager;
    }
    // As build(), with the start-up work done, so a test's later writes stay as written.
    OSCManager& buildSettled(OSCManager::LinkOptions linkOptions = {})
    {
        OSCManager& model = build(std::move(linkOptions));
        QCoreApplication::processEvents();
        return model;
    }
};

struct ShowModelFixture : ::testing::Test, ShowModelHolder {};

} // namespace vantrel::test

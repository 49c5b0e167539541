#pragma once

#include "web/ShowAccess.h"
#include "web/WaveformStoreAccess.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace vantrel::test {

// The show model as the web service sees it. Thread-safe: routes call it on the web thread,
// tests read it on theirs. Answers snapshots at once, or holds them until the test answers.
class FakeShow final : public ShowAccess {
public:
    void snapshotJSON(std::function<void(QByteArray)> done) override
    {
        std::unique_lock lock(m_mutex);
        if (m_holdSnapshots) {
            m_held.push_back(std::move(done));
            return;
        }
        const QByteArray snapshot = m_snapshot;
        lock.unlock();
        done(snapshot);
    }
    void connectIfNeeded() override
    {
        std::lock_guard lock(m_mutex);
        ++m_connects;
    }
    void applyTimerAction(TimerAction action) override
    {
        std::lock_guard lock(m_mutex);
        m_timerActions.push_back(action);
    }

    void setSnapshot(QByteArray snapshot)
    {
        std::lock_guard lock(m_mutex);
        m_snapshot = std::move(snapshot);
    }
    void holdSnapshots(bool hold)
    {
        std::lock_guard lock(m_mutex);
        m_holdSnapshots = hold;
    }
    std::size_t heldCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_held.size();
    }
    // Answers every held snapshot request with the current snapshot, on the calling thread.
    void answerHeld()
    {
        std::unique_lock lock(m_mutex);
        auto held = std::exchange(m_held, {});
        const QByteArray snapshot = m_snapshot;
        lock.unlock();
        for (auto& done : held)
            done(snapshot);
    }
    // Forgets every held request without answering, as a hop that never runs does.
    void dropHeld()
    {
        std::unique_lock lock(m_mutex);
        auto held = std::exchange(m_held, {});
        lock.unlock();
    }
    int connects() const
    {
        std::lock_guard lock(m_mutex);
        return m_connects;
    }
    std::vector<TimerAction> timerActions() const
    {
        std::lock_guard lock(m_mutex);
        return m_timerActions;
    }

private:
    mutable std::mutex m_mutex;
    QByteArray m_snapshot = QByteArrayLiteral(R"({"showPlaying":true})");
    bool m_holdSnapshots = false;
    std::vector<std::function<void(QByteArray)>> m_held;
    int m_connects = 0;
    std::vector<TimerAction> m_timerActions;
};

// An in-memory waveform store that records what the routes hand it. A stored item is plain JSON
// with a "paths" array and a "left" array; the batch answer is set by the test.
class FakeWaveformStore final : public WaveformStoreAccess {
public:
    std::optional<Envelope> lookup(const QString& path) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = envelopes.find(path);
        return it == envelopes.end() ? std::nullopt : std::optional(it->second);
    }
    QStringList neededPaths() override
    {
        std::lock_guard lock(m_mutex);
        return needed;
    }
    QHash<QString, QString> fingerprints() override
    {
        std::lock_guard lock(m_mutex);
        return files;
    }
    bool storeBatch(const QByteArray& body) override
    {
        std::lock_guard lock(m_mutex);
        batchBodies.push_back(body);
        return batchAccepts;
    }
    bool storeItem(const QByteArray& body) override
    {
        std::lock_guard lock(m_mutex);
        const QJsonObject item = QJsonDocument::fromJson(body).object();
        if (!item.value("paths").isArray() || !item.value("left").isArray())
            return false;
        storedItems.push_back(item);
        return true;
    }
    void remove(const QStringList& paths) override
    {
        std::lock_guard lock(m_mutex);
        removals.push_back(paths);
    }

    // Set before the routes run, read after they have answered.
    std::map<QString, Envelope> envelopes;
    QStringList needed;
    QHash<QString, QString> files;
    bool batchAccepts = true;
    std::vector<QByteArray> batchBodies;
    std::vector<QJsonObject> storedItems;
    std::vector<QStringList> removals;

private:
    std::mutex m_mutex;
};

} // namespace vantrel::test

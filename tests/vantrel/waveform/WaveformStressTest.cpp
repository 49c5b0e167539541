// Many threads at once on one store: lookups, inserts, uploads, removals and the needed list,
// with a small capacity so that evictions run all the time. Run under AddressSanitizer in the
// normal suite and under ThreadSanitizer by tsan-stress.sh.
#include "waveform/WaveformStore.h"

#include "shared/NotificationCenter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

using namespace vantrel;

TEST(WaveformStress, ConcurrentLookupsInsertsAndRemovalsKeepTheStoreConsistent)
{
    NotificationCenter center;
    WaveformStore store({48, nullptr, &center, 2});
    // Three folders with 40 names each give 120 paths for a capacity of 48, so inserts keep
    // evicting, and the same file name turns up in different folders.
    const QStringList folders{"/show", "/var/show", "/Volumes/B"};

    auto worker = [&](unsigned seed) {
        // Each thread has its own generator, so its sequence of operations repeats from run to
        // run; only the interleaving of the threads varies.
        std::mt19937 random(seed);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        auto somePath = [&] {
            return QString("%1/cue%2.wav").arg(folders[pick(folders.size())]).arg(pick(40));
        };
        for (int i = 0; i < 1500; ++i) {
            const QString path = somePath();
            switch (pick(9)) {
            case 0: {
                WaveformCacheEntry entry;
                // Both channels get equal lengths, 16 here and 2 in the uploads, so a lookup that
                // finds them unequal has seen a half-written entry.
                entry.left = entry.right = std::vector<float>(16, float(pick(100)) / 100);
                entry.duration = 1;
                store.waveformCacheInsert(std::move(entry), path);
                break;
            }
            case 1:
            case 2:
                if (auto found = store.waveformLookup(path)) {
                    // A fatal failure in a worker returns from that worker only; the other threads
                    // run on and are still joined.
                    ASSERT_EQ(found->left.size(), found->right.size());
                }
                break;
            case 3:
                store.waveformCacheGet(path);
                break;
            case 4: {
                UploadedWaveform upload;
                upload.paths = normalizedUploadPaths({path});
                upload.duration = 1;
                upload.left = upload.right = {0.5f, 1.0f};
                upload.fingerprint = QString::number(pick(1000)) + "|1.0";
                store.storeUploadedWaveforms({upload});
                break;
            }
            case 5:
                store.removeUploadedWaveforms({path});
                break;
            case 6:
                store.noteNeededWaveform(path);
                break;
            case 7:
                store.neededWaveformPaths();
                store.waveformFingerprints();
                break;
            case 8:
                store.allWaveformsCached({path, somePath()});
                break;
            }
        }
    };

    std::vector<std::thread> threads;
    // Seeds 1 to 6 make the threads follow different sequences, 9000 operations in all.
    for (unsigned t = 0; t < 6; ++t)
        threads.emplace_back(worker, t + 1);
    // The workers hold references to the store and the folders, so they must end before these
    // locals do.
    for (auto& thread : threads)
        thread.join();
    // Runs whatever the workers posted to objects of this thread before the final state is
    // checked.
    QCoreApplication::processEvents();

    EXPECT_LE(store.cache().keyCount(), 48);
    // Every fingerprint belongs to a file name that still has a waveform.
    const QHash<QString, QString> fingerprints = store.waveformFingerprints();
    for (auto it = fingerprints.cbegin(); it != fingerprints.cend(); ++it)
        EXPECT_TRUE(store.cache().hasFileName(it.key())) << it.key().toStdString();
    // Only 120 different paths exist, so more than 200 entries would mean that the list repeats
    // paths.
    EXPECT_LE(store.neededWaveformPaths().size(), 200);
}

/*
 * Follows an uploaded waveform from request body to cache: JSON, plain or gzip, is parsed into
 * waveforms, which a WaveformStore files under each written form of their paths and announces
 * through a NotificationCenter. The parsing tests mostly take one valid item and change a field or
 * two, so that a refusal has a clear cause. Two outcomes are kept apart: a defective item is
 * dropped from its batch, while a broken size limit refuses the whole body. The store tests call
 * the store from a second thread and then wait, because the notification has to arrive on the main
 * thread.
 */
#include "waveform/UploadedWaveform.h"
#include "waveform/WaveformStore.h"

#include "shared/GzipCodec.h"
#include "shared/NotificationCenter.h"

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace vantrel;

namespace {

// Starts from a valid mono item and applies the given fields over it. An undefined value removes
// its field, which is how the tables express a missing one. The default left list has two values,
// so a right list in the tables needs two values to match it.
QJsonObject item(std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    QJsonObject object{{"path", "/show/a.wav"}, {"duration", 2.5}, {"left", QJsonArray{0.5, 1.0}}};
    for (const auto& [key, value] : fields) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
    }
    return object;
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonArray numbers(std::initializer_list<double> values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

// Records the stored notifications and the thread each arrived on.
struct StoredLog {
    explicit StoredLog(NotificationCenter& center)
        : subscription(center.addObserver(WaveformStore::kRemoteWaveformStored, [this](const Notification& n) {
            infos.append(n.userInfo);
            // Once one notification arrives off the main thread the flag stays false, so a later
            // delivery on the right thread cannot hide it.
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        }))
    {
    }
    QList<QVariantMap> infos;
    bool onMainThread = true;
    // Declared last so that the list and the flag are initialised before the observer that writes
    // to them is registered. The observer captures this, so a log must not be copied or moved.
    Subscription subscription;
};

} // namespace

TEST(UploadedWaveform, ReadsBatchesAndSingleItemsPlainOrGzip)
{
    const QJsonObject good = item({});
    const QJsonObject bad = item({{"duration", 0}});
    struct Row {
        const char* name;
        QByteArray body;
        size_t count;
    };
    // The middle item has duration 0 and is dropped alone, which leaves two of three.
    const QByteArray batch = json({{"waveforms", QJsonArray{good, bad, good}}});
    const QByteArray gzipped = GzipCodec::compress(batch);
    // A gzip stream ends in eight bytes of checksum and length, so cutting exactly those leaves
    // the compressed data whole and still has to give nothing. "waveforms" counts as a batch only
    // when it is an array of objects. Otherwise the top level is read as one item: with a path,
    // duration and left list of its own it gives 1, without them 0.
    const Row rows[] = {
        {"plain batch, defective item dropped", batch, 2},
        {"gzip batch", gzipped, 2},
        {"truncated gzip", gzipped.left(gzipped.size() - 8), 0},
        {"empty batch", json({{"waveforms", QJsonArray{}}}), 0},
        {"single item without waveforms", json(good), 1},
        {"waveforms not an array is read as an item", json(item({{"waveforms", 5}})), 1},
        {"waveforms 5 and no path", json({{"waveforms", 5}}), 0},
        {"a non-object element makes the top level the item", json({{"waveforms", QJsonArray{good, 3}}}), 0},
        {"top-level array", QJsonDocument(QJsonArray{good}).toJson(), 0},
        {"not JSON", "{\"waveforms\": [", 0},
        {"empty body", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseWaveformUpload(row.body).size(), row.count);
    }
    // Equal counts could hide different contents, so the parsed waveforms themselves are compared
    // too.
    EXPECT_EQ(parseWaveformUpload(gzipped), parseWaveformUpload(batch));
}

TEST(UploadedWaveform, RefusesAGzipBodyThatInflatesBeyondTheLimit)
{
    QByteArray padded = json(item({}));
    // The spaces go just behind the opening brace, where JSON allows them, so the text stays valid
    // and only its inflated size can cause the refusal. The second call raises the limit to
    // 33,000,000 bytes, and the same body gives its one item.
    padded.insert(1, QByteArray(32'000'000, ' '));
    const QByteArray body = GzipCodec::compress(padded);
    EXPECT_TRUE(parseWaveformUpload(body).empty());
    EXPECT_EQ(parseWaveformUpload(body, 33'000'000).size(), 1u);
}

TEST(UploadedWaveform, RefusesABodyThatBreaksALimitWhole)
{
    const auto levels = [](int count) {
        QJsonArray array;
        for (int i = 0; i < count; ++i)
            array.append(500);
        return array;
    };
    const auto pathList = [](int count) {
        QJsonArray array;
        for (int i = 0; i < count; ++i)
            array.append(QString("/show/%1/a.wav").arg(i));
        return array;
    };
    const QString longPath = "/" + QString(4095, 'p');
    // "é" takes two bytes in UTF-8: 1 + 2 × 2,047 + 1 = 4,096 bytes in only 2,049 characters. A
    // limit counted in characters would also let the refused row with one more "p" through.
    const QString longWidePath = "/" + QString(2047, QChar(0xe9)) + "p"; // 4,096 UTF-8 bytes
    struct Row {
        const char* name;
        QJsonObject item;
        bool accepted;
    };
    // The single path counts together with the list, so 1 + 15 = 16 paths pass and 1 + 16 = 17 do
    // not. Limits also hold for fields that would otherwise be ignored: a paths list holding a
    // number and a right list of the wrong length are normally passed over, yet here their size
    // refuses the body.
    const Row rows[] = {
        {"path of 4,096 bytes", item({{"path", longPath}}), true},
        {"path of 4,097 bytes", item({{"path", longPath + "p"}}), false},
        {"path of 4,096 bytes in two-byte letters", item({{"path", longWidePath}}), true},
        {"path of 4,097 bytes in two-byte letters", item({{"path", longWidePath + "p"}}), false},
        {"a long path inside paths", item({{"paths", QJsonArray{longPath + "p"}}}), false},
        {"fingerprint of 256 bytes", item({{"fingerprint", QString(256, 'f')}}), true},
        {"fingerprint of 257 bytes", item({{"fingerprint", QString(257, 'f')}}), false},
        {"path and 15 paths", item({{"paths", pathList(15)}}), true},
        {"path and 16 paths", item({{"paths", pathList(16)}}), false},
        {"17 entries of paths that are not all texts",
         item({{"paths", QJsonArray(pathList(16)) + 5}}), false},
        {"16,384 left values", item({{"left", levels(16384)}}), true},
        {"16,385 left values", item({{"left", levels(16385)}}), false},
        {"16,385 right values", item({{"stereo", true}, {"right", levels(16385)}}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A valid item goes in front of the row's item, so a broken limit must give 0 here; a
        // result of 1 would mean that only the offending item was dropped.
        const QByteArray batch = json({{"waveforms", QJsonArray{item({}), row.item}}});
        EXPECT_EQ(parseWaveformUpload(batch).size(), row.accepted ? 2u : 0u);
        EXPECT_EQ(parseWaveformUpload(json(row.item)).size(), row.accepted ? 1u : 0u);
        EXPECT_EQ(parseWaveformItem(json(row.item)).has_value(), row.accepted);
    }
    // Passing the limit does not mean that all values are kept: of 16,384 accepted values the
    // waveform holds 4,000.
    EXPECT_EQ(parseWaveformUpload(json(item({{"left", levels(16384)}})))[0].left.size(), 4000u);

    const QByteArray small = json(item({}));
    const auto batchOf = [&](int count) {
        QByteArray body = "{\"waveforms\":[";
        for (int i = 0; i < count; ++i)
            body += (i ? "," : "") + small;
        return body + "]}";
    };
    // 4,096 items are the most a body may carry. One more refuses them all, and compression makes
    // no difference to the count.
    EXPECT_EQ(parseWaveformUpload(batchOf(4096)).size(), 4096u);
    EXPECT_TRUE(parseWaveformUpload(batchOf(4097)).empty());
    EXPECT_TRUE(parseWaveformUpload(GzipCodec::compress(batchOf(4097))).empty());
}

TEST(UploadedWaveform, SkipsWhatNoRuleReadsHoweverItIsNested)
{
    // 20,000 nested arrays go deeper than QJsonDocument will parse, so the reader has to pass over
    // an unknown field without building it as a document.
    QByteArray nested(20000, '[');
    nested += QByteArray(20000, ']');
    QByteArray body = json(item({}));
    // The text goes behind the opening brace and ends in a comma, which joins it to the item's own
    // first field.
    body.insert(1, "\"extra\":" + nested + ",\"note\":\"" + QByteArray(100000, 'n') + "\",");
    EXPECT_EQ(parseWaveformUpload(body).size(), 1u);
    EXPECT_TRUE(parseWaveformUpload(nested).empty()); // an array is no upload
}

TEST(UploadedWaveform, ReadsOneItemSentOnItsOwn)
{
    const QByteArray single = json(item({}));
    QByteArray large = json(item({}));
    // The padding is one long string value of 2,000,000 spaces. With the key and the item around
    // it the inflated text passes the limit, although it is valid JSON and compresses to very
    // little.
    large.insert(1, "\"pad\":\"" + QByteArray(2000000, ' ') + "\",");
    struct Row {
        const char* name;
        QByteArray body;
        bool stored;
    };
    // The single item reader does not unwrap a "waveforms" list, so the batch form fails for want
    // of a path, duration and left list at the top level.
    const Row rows[] = {
        {"plain item", single, true},
        {"gzip item", GzipCodec::compress(single), true},
        {"gzip inflating above 2,000,000 bytes", GzipCodec::compress(large), false},
        {"damaged gzip", GzipCodec::compress(single).left(20), false},
        {"not JSON", "path=/a.wav", false},
        {"not an object", QJsonDocument(QJsonArray{item({})}).toJson(), false},
        {"batch form", json({{"waveforms", QJsonArray{item({})}}}), false},
        {"invalid item", json(item({{"duration", 0}})), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseWaveformItem(row.body).has_value(), row.stored);
    }
}

TEST(UploadedWaveform, ReadsLevelsAsFractionsOrThousandths)
{
    QJsonArray long5000;
    for (int i = 0; i < 5000; ++i)
        long5000.append(i < 4000 ? 500 : 7);
    // A string among the first 4,000 values would void the whole list. At index 4,500 it lies
    // beyond the part that is used and does no harm.
    long5000[4500] = "ignored";
    struct Row {
        const char* name;
        QJsonValue value;
        std::optional<std::vector<float>> levels;
    };
    // The unit is chosen for the list as a whole. In {0.2, 1.6} one value lies above 1.5, so both
    // are divided by 1,000 and give 0.0002 and 0.0016. In {0.2, 1.4} none does, so 1.4 is clamped
    // to 1. A value too large for a float becomes 0 and does not switch the unit: the 0.5 beside
    // 1e39 stays 0.5.
    const Row rows[] = {
        {"thousandths", numbers({0, 500, 1000}), std::vector<float>{0, 0.5f, 1}},
        {"fractions up to 1.5 are clamped, not divided", numbers({0.2, 1.4}), std::vector<float>{0.2f, 1.0f}},
        {"one value above 1.5", numbers({0.2, 1.6}), std::vector<float>{0.0002f, 0.0016f}},
        {"negative", numbers({-3, 0.5}), std::vector<float>{0, 0.5f}},
        {"booleans", QJsonArray{true, false}, std::vector<float>{1, 0}},
        {"beyond float range", numbers({1e39, 0.5}), std::vector<float>{0, 0.5f}},
        {"a string", QJsonArray{0.5, "x"}, std::nullopt},
        {"empty", QJsonArray{}, std::nullopt},
        {"not a list", 0.5, std::nullopt},
        {"missing", QJsonValue(QJsonValue::Undefined), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto levels = readUploadLevels(row.value);
        // Stops the test on a disagreement, because the code below reads both optionals after
        // checking only one of them.
        ASSERT_EQ(levels.has_value(), row.levels.has_value());
        if (!levels)
            continue;
        ASSERT_EQ(levels->size(), row.levels->size());
        for (size_t i = 0; i < levels->size(); ++i)
            EXPECT_FLOAT_EQ((*levels)[i], (*row.levels)[i]);
    }
    const auto first4000 = readUploadLevels(long5000);
    ASSERT_TRUE(first4000);
    EXPECT_EQ(first4000->size(), 4000u);
    // 500 is read as thousandths and gives 0.5. Had the cut come later, the last value would be
    // 0.007.
    EXPECT_FLOAT_EQ(first4000->back(), 0.5f);
}

TEST(UploadedWaveform, ChecksDurationStereoPeaksAndFingerprint)
{
    struct Row {
        const char* name;
        QJsonObject object;
        bool valid;
        bool stereo = false;
        float leftPeak = 1;
        float rightPeak = 1;
        std::optional<QString> fingerprint = std::nullopt;
    };
    const QJsonValue none(QJsonValue::Undefined);
    // Duration must lie strictly between 0 and 172,800 seconds, which is 48 × 3,600. A right list
    // that is short, holds a string or comes without the stereo flag does not refuse the item but
    // makes it mono. Peaks above 4 are capped, and 0 or less counts as 1. Without a rightPeak,
    // mono repeats the left peak and stereo takes 1.
    const Row rows[] = {
        {"plain mono", item({}), true},
        {"duration 0", item({{"duration", 0}}), false},
        {"duration 48 h", item({{"duration", 172800}}), false},
        {"duration just under 48 h", item({{"duration", 172799.9}}), true},
        {"duration not a number", item({{"duration", "2.5"}}), false},
        {"no duration", item({{"duration", none}}), false},
        {"no left", item({{"left", none}}), false},
        {"left holds a string", item({{"left", QJsonArray{0.5, "x"}}}), false},
        {"no path", item({{"path", none}}), false},
        {"paths only", item({{"path", none}, {"paths", QJsonArray{"/show/b.wav"}}}), true},
        {"paths with a number ignored", item({{"path", none}, {"paths", QJsonArray{"/show/b.wav", 1}}}), false},
        {"stereo", item({{"stereo", true}, {"right", numbers({1, 0.5})}}), true, true},
        {"stereo as a number", item({{"stereo", 1}, {"right", numbers({1, 0.5})}}), true, true},
        {"right one value short", item({{"stereo", true}, {"right", numbers({1})}}), true, false},
        {"right holds a string", item({{"stereo", true}, {"right", QJsonArray{1, "x"}}}), true, false},
        {"right without stereo", item({{"right", numbers({1, 0.5})}}), true, false},
        {"left peak capped", item({{"leftPeak", 7}}), true, false, 4, 4},
        {"left peak 0", item({{"leftPeak", 0}}), true, false, 1, 1},
        {"left peak -1", item({{"leftPeak", -1}}), true, false, 1, 1},
        {"mono takes the left peak", item({{"leftPeak", 0.5}}), true, false, 0.5f, 0.5f},
        {"stereo right peak defaults to 1",
         item({{"leftPeak", 0.5}, {"stereo", true}, {"right", numbers({1, 0.5})}}), true, true, 0.5f, 1},
        {"both peaks", item({{"leftPeak", 0.5}, {"rightPeak", 0.25}}), true, false, 0.5f, 0.25f},
        {"fingerprint trimmed", item({{"fingerprint", " 10|2.0\n"}}), true, false, 1, 1, QString("10|2.0")},
        {"blank fingerprint", item({{"fingerprint", "  "}}), true},
        {"fingerprint not text", item({{"fingerprint", 12}}), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto waveform = decodeUploadedWaveform(row.object);
        ASSERT_EQ(waveform.has_value(), row.valid);
        if (!waveform)
            continue;
        EXPECT_EQ(waveform->stereo, row.stereo);
        // The default left list is {0.5, 1} and the stereo rows send {1, 0.5}, so swapped or
        // copied channels would fail the comparison.
        const std::vector<float> stereoRight{1, 0.5f};
        EXPECT_EQ(waveform->right, row.stereo ? stereoRight : waveform->left);
        EXPECT_FLOAT_EQ(waveform->leftPeak, row.leftPeak);
        EXPECT_FLOAT_EQ(waveform->rightPeak, row.rightPeak);
        EXPECT_EQ(waveform->fingerprint, row.fingerprint);
    }
}

TEST(UploadedWaveform, TakesPathsUntilThirtyTwoFormsAreHeld)
{
    QStringList paths;
    for (int i = 0; i < 20; ++i)
        paths.append(QString("/show/%1.wav").arg(i)); // three forms each
    // The count is checked between paths, not between forms. Ten paths give 30 forms, so the
    // eleventh is still taken whole and makes 33; the remaining nine paths are left out.
    const QStringList forms = normalizedUploadPaths(paths);
    EXPECT_EQ(forms.size(), 33);
    EXPECT_EQ(forms.first(), "/show/0.wav");
    EXPECT_EQ(forms.last(), "/private/show/10.wav");
    EXPECT_TRUE(normalizedUploadPaths({" ", ""}).isEmpty());
}

TEST(WaveformStoreUploads, StoresEachFormAndTellsTheMainThread)
{
    NotificationCenter center;
    StoredLog log(center);
    // The center and the log are declared before the store, so both outlive it.
    WaveformStore store({64, nullptr, &center, 1});
    const auto waveforms = parseWaveformUpload(json(item({{"path", "/Users/op/kick.wav"}, {"fingerprint", "1|2.0"}})));
    ASSERT_EQ(waveforms.size(), 1u);

    // The entries can be read as soon as the call has returned and the thread is joined. The
    // notification comes later on the main thread, which is why the test waits for it further
    // down.
    std::thread web([&] { store.storeUploadedWaveforms(waveforms); });
    web.join();
    const QStringList forms{"/Users/op/kick.wav", "file:///Users/op/kick.wav", "/private/Users/op/kick.wav"};
    for (const QString& form : forms)
        EXPECT_TRUE(store.waveformCacheGet(form));
    EXPECT_EQ(store.waveformCacheGet(forms[0]), store.waveformCacheGet(forms[2])); // one entry in memory
    // Fingerprints are kept by file name, not by path.
    EXPECT_EQ(store.waveformFingerprints().value("kick.wav"), "1|2.0");

    ASSERT_TRUE(test::waitUntil([&] { return log.infos.size() == 1; }));
    EXPECT_TRUE(log.onMainThread);
    EXPECT_EQ(log.infos[0], (QVariantMap{{"paths", forms}}));
}

TEST(WaveformStoreUploads, RemovesTrimmedPathsAndTellsTheMainThread)
{
    NotificationCenter center;
    StoredLog log(center);
    WaveformStore store({64, nullptr, &center, 1});
    store.storeUploadedWaveforms(parseWaveformUpload(json(item({{"fingerprint", "1|2.0"}}))));
    store.storeUploadedWaveforms({});
    // Waits for the first upload's notification, so that infos[1] can only be the removal.
    ASSERT_TRUE(test::waitUntil([&] { return log.infos.size() == 1; }));

    std::thread web([&] {
        store.removeUploadedWaveforms({" ", "\n"});
        store.removeUploadedWaveforms({" /show/a.wav "});
    });
    web.join();
    ASSERT_TRUE(test::waitUntil([&] { return log.infos.size() == 2; }));
    // Gives a surplus notification that is still queued the chance to arrive before the count is
    // checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.infos.size(), 2); // the blank removal and the empty store posted nothing
    EXPECT_TRUE(log.onMainThread);
    const QVariantMap removal{{"paths", QStringList{"/show/a.wav"}}, {"removed", true}};
    EXPECT_EQ(log.infos[1], removal);
    EXPECT_FALSE(store.waveformLookup("/show/a.wav"));
    EXPECT_TRUE(store.waveformFingerprints().isEmpty());
}

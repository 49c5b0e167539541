// The upload document: values, keys, path forms, and Vantrel's own reading of what we write.
#include "uploader/WaveformEncoder.h"
#include "uploader/WaveformPayloadBuilder.h"

#include "SenderTestSupport.h"
#include "TestAudio.h"

#include "support/AudioFiles.h"
#include "waveform/UploadedWaveform.h"
#include "waveform/WaveformDecoder.h"

#include "shared/GzipCodec.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace uploader;
using namespace uploader::WaveformPayloadBuilder;

namespace {

// Values are clamped to 0 to 1, multiplied by 1000 and rounded: 0.0005 becomes 1, 0.0004 becomes 0
// and 0.9996 becomes 1000. NaN counts as 0, and the infinities go to the nearer end.
TEST(WaveformPayload, QuantizesToThousandths)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values{0.25f, 0.0005f, 0.0004f, 1.5f, -0.1f,  nan,
                                    inf,   -inf,    0,       1,    0.9996f};
    const std::vector<std::int16_t> expected{250, 1, 0, 1000, 0, 0, 1000, 0, 0, 1000, 1000};
    EXPECT_EQ(quantizeWaveform(values), expected);
}

// The channel values are exact in binary and give whole thousandths, 500, 1000 and 125, while the
// peaks are not exact and so show how floats are written.
EncodedWaveform stereoWaveform()
{
    EncodedWaveform waveform;
    waveform.duration = 2.5;
    waveform.stereo = true;
    waveform.left = {0.5f, 1.0f};
    waveform.right = {1.0f, 0.125f};
    waveform.leftPeak = 0.3f;
    waveform.rightPeak = 0.7f;
    return waveform;
}

TEST(WaveformPayload, ABodyWritesItsNineKeysInOrder)
{
    const Body body = makeBody("/show/a.wav", stereoWaveform(), "12|1700000000.0");
    const QByteArray json = encode(body);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(object.keys().size(), 9);
    const char* keys[] = {
        "\"path\":",  "\"paths\":",    "\"duration\":",  "\"stereo\":",     "\"left\":",
        "\"right\":", "\"leftPeak\":", "\"rightPeak\":", "\"fingerprint\":"};
    // Starting at -1 makes a missing key fail as well, since indexOf then gives -1, which is not
    // greater. The order is read from the raw text because QJsonObject sorts its keys.
    qsizetype at = -1;
    for (const char* key : keys) {
        const qsizetype found = json.indexOf(key);
        EXPECT_GT(found, at) << key;
        at = found;
    }
    EXPECT_EQ(object["path"].toString(), "/show/a.wav");
    // The path as given comes first among its forms.
    EXPECT_EQ(object["paths"].toArray().first().toString(), "/show/a.wav");
    EXPECT_EQ(object["duration"].toDouble(), 2.5);
    EXPECT_EQ(object["left"].toArray(), (QJsonArray{500, 1000}));
    EXPECT_EQ(object["right"].toArray(), (QJsonArray{1000, 125}));
    // Peaks as float text: 0.3f is written "0.3", not the double's 0.30000001192092896.
    EXPECT_TRUE(json.contains("\"leftPeak\":0.3,\"rightPeak\":0.7,"));
    EXPECT_EQ(object["fingerprint"].toString(), "12|1700000000.0");
}

// The right values would only repeat the left ones, so they are left out of the document, while
// the peak is still written for both sides.
TEST(WaveformPayload, AMonoBodyHasAnEmptyRightAndItsPeakTwice)
{
    EncodedWaveform mono = stereoWaveform();
    mono.stereo = false;
    mono.right = mono.left;
    mono.rightPeak = mono.leftPeak;
    const QJsonObject object =
        QJsonDocument::fromJson(encode(makeBody("/a.wav", mono, {}))).object();
    EXPECT_FALSE(object["stereo"].toBool());
    EXPECT_EQ(object["right"].toArray(), QJsonArray());
    EXPECT_EQ(object["rightPeak"].toDouble(), object["leftPeak"].toDouble());
    // Without a fingerprint the key is still written, with an empty string, so the set of keys
    // does not change.
    EXPECT_EQ(object["fingerprint"], QJsonValue(""));
}

// The path takes 6 + 3000 + 4 = 3010 bytes and fits, while its file URL takes 7 + 6 + 9000 + 4 =
// 9017 and is dropped. Sizes are counted in UTF-8 bytes, not characters.
TEST(WaveformPayload, PathFormsLongerThanVantrelReadsAreLeftOut)
{
    // Each "é" is two bytes in the path and six in its file URL.
    const QString path = "/show/" + QString(1500, QChar(0xE9)) + ".wav";
    const Body body = makeBody(path, stereoWaveform(), {});
    ASSERT_FALSE(body.paths.isEmpty());
    EXPECT_EQ(body.path, path);
    for (const QString& form : body.paths) {
        EXPECT_LE(form.toUtf8().size(), maxPathBytes);
        EXPECT_FALSE(form.startsWith("file:"));
    }
    // A short path shows that the URL and the /private form are normally included, so their
    // absence above is due to length.
    const Body shortBody = makeBody("/show/a.wav", stereoWaveform(), {});
    EXPECT_TRUE(shortBody.paths.contains("file:///show/a.wav"));
    EXPECT_TRUE(shortBody.paths.contains("/private/show/a.wav"));
}

// Vantrel's reading of the uploaded item agrees with its own decode of the file.
void expectReadBack(const QString& file)
{
    // The fingerprint is dereferenced unchecked, so the file has to exist when this helper is
    // called.
    const Body body = makeBody(file, encodeWaveform(file), *waveformFingerprint(file));
    // The same body goes in twice, so that reading more than one item is covered too.
    const QByteArray document = encode(Batch{{body, body}});

    const std::vector<vantrel::UploadedWaveform> read =
        vantrel::parseWaveformUpload(vantrel::GzipCodec::compress(document));
    // Stops the helper here if items are missing, because read[0] below needs at least one.
    ASSERT_EQ(read.size(), 2u);
    const vantrel::WaveformCacheEntry decoded = vantrel::decodeAudioWaveform(file);
    const vantrel::UploadedWaveform& item = read[0];
    EXPECT_TRUE(item.stereo);
    EXPECT_EQ(item.fingerprint, body.fingerprint);
    EXPECT_TRUE(item.paths.contains(QDir::cleanPath(file)));
    EXPECT_NEAR(item.duration, decoded.duration, 1e-9);
    EXPECT_FLOAT_EQ(item.leftPeak, decoded.leftPeak);
    EXPECT_FLOAT_EQ(item.rightPeak, decoded.rightPeak);
    ASSERT_EQ(item.left.size(), decoded.left.size());
    ASSERT_EQ(item.right.size(), decoded.right.size());
    for (std::size_t i = 0; i < item.left.size(); ++i) {
        // Rounding to thousandths can move a value by up to 0.0005; the rest of the tolerance is
        // for float arithmetic.
        ASSERT_NEAR(item.left[i], decoded.left[i], 0.0006) << i;
        ASSERT_NEAR(item.right[i], decoded.right[i], 0.0006) << i;
    }
}

TEST(WaveformPayload, VantrelReadsBackWhatTheEncoderMade)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("tone.wav");
    // 100003 frames give buckets of 50 and a last one of 3, so the short final bucket is compared
    // too. The second channel has twice the frequency, which would expose swapped sides.
    ASSERT_TRUE(test::writeWav(file, 2, 48000, 100'003, [](std::int64_t f, int c) {
        return float(std::sin(double(f) * 0.01 * (c + 1)) * (0.1 + 0.9 * double(f % 4001) / 4001));
    }));
    expectReadBack(file);
}

// A lossy format checks that the uploader and Vantrel decode to the same frames, since a
// difference in length would already change the number of values.
TEST(WaveformPayload, VantrelReadsBackCompressedFilesToo)
{
    VANTREL_REQUIRE_FFMPEG();
    vantrel::test::AudioFiles files;
    // Noise and a sine are merged into one stereo file, so the two channels differ clearly.
    ASSERT_TRUE(files.make({"-f", "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.3:d=4", "-f",
                            "lavfi", "-i", "sine=f=330:r=48000:d=4", "-filter_complex",
                            "[0][1]amerge=inputs=2", "-c:a", "libmp3lame", files.path("cue.mp3")}));
    expectReadBack(files.path("cue.mp3"));
}

// Items are added in order from a starting index until the item or byte limit is reached, but one
// is written even when it exceeds a limit, so an oversized item cannot block the rest.
TEST(WaveformPayload, WritesAsManyItemsAsABatchTakes)
{
    const Body a = makeBody("/a.wav", stereoWaveform(), "1|1.0");
    const Body b = makeBody("/b.wav", stereoWaveform(), "2|2.0");
    const SharedBodies bodies{std::make_shared<const Body>(a), std::make_shared<const Body>(b),
                              std::make_shared<const Body>(a)};
    // Measured on a complete document, so the byte limit covers the wrapper and the commas as well
    // as the items.
    const std::int64_t two = encode(Batch{{a, b}}).size();
    constexpr std::int64_t any = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::size_t first;
        std::size_t maxItems;
        std::int64_t maxBytes;
        Batch expected;
    };
    // With a limit of exactly two's size a and b both go, and one byte less leaves a alone.
    // Starting at 3, past the last body, writes an empty document and returns 0.
    const Case cases[] = {
        {0, 10, any, {{a, b, a}}},
        {1, 10, any, {{b, a}}},
        {0, 2, any, {{a, b}}},      // items
        {0, 10, two, {{a, b}}},     // bytes, exactly
        {0, 10, two - 1, {{a}}},    // one less
        {0, 10, 1, {{a}}},          // one item goes in any case
        {0, 0, any, {{a}}},
        {3, 10, any, {}},           // nothing left
    };
    for (const Case& c : cases) {
        QByteArray document;
        const std::size_t count = writeBatch(bodies, c.first, c.maxItems, c.maxBytes,
                                             [&](QByteArrayView text) { document += text; });
        EXPECT_EQ(count, c.expected.waveforms.size()) << c.first << " " << c.maxBytes;
        // The pieces handed to the sink must join into the same bytes that encode gives for the
        // whole batch.
        EXPECT_EQ(document, encode(c.expected)) << c.first << " " << c.maxBytes;
    }
    EXPECT_EQ(encode(Batch{}), R"({"waveforms":[]})");
}

} // namespace

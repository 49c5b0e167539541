#pragma once

#include "uploader/Inventory.h"
#include "uploader/WaveformPayloadBuilder.h"

#include "support/TestUtil.h"

#include <QFuture>

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace uploader::test {

// The future's value once it has finished; the main event loop runs meanwhile.
template <typename T> T await(QFuture<T> future, int timeoutMs = 30000)
{
    const bool finished = vantrel::test::waitUntil([&] { return future.isFinished(); }, timeoutMs);
    if (!finished || future.resultCount() == 0) {
        ADD_FAILURE() << (finished ? "the future finished without a result" : "the future did not finish");
        return T();
    }
    return future.result();
}

// The files an inventory lists; nothing for no inventory.
inline std::optional<QHash<QString, QString>> filesOf(const Inventory& inventory)
{
    return inventory ? std::optional(*inventory) : std::nullopt;
}

// What the future failed with; null when it succeeded.
inline std::exception_ptr awaitFailure(QFuture<void> future, int timeoutMs = 60000)
{
    EXPECT_TRUE(vantrel::test::waitUntil([&] { return future.isFinished(); }, timeoutMs));
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A stereo item of count values per channel under path.
inline WaveformPayloadBuilder::Body stereoBody(const QString& path, int count,
                                               const QString& fingerprint = "1|1.0")
{
    WaveformPayloadBuilder::Body body;
    body.path = path;
    body.paths = {path};
    body.duration = 60;
    body.stereo = true;
    for (int i = 0; i < count; ++i) {
        body.left.push_back(std::int16_t((i * 7919) % 1001));
        body.right.push_back(std::int16_t((i * 104729) % 1001));
    }
    body.leftPeak = 0.5f;
    body.rightPeak = 0.25f;
    body.fingerprint = fingerprint;
    return body;
}

} // namespace uploader::test

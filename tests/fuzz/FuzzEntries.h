#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The fuzz targets' entry functions. Each takes one input as libFuzzer hands it; the target
// executables (tests/fuzz/targets, built by make fuzz) and the replay test run the same
// functions, so a saved input does there exactly what it did under the fuzzer. Nothing here reads
// the wall clock or draws random numbers. A broken rule (a result that contradicts itself) aborts,
// which both the fuzzer and the replay test report. Main thread, after startApplication().
namespace vantrel::fuzz {

// Datagrams from QLab through the show model's reply intake, as the receive queue hands them.
void oscReply(QByteArrayView input);
// A JSON reply object: as a datagram of its own and as the string argument of an OSC reply.
void jsonReply(QByteArrayView input);
// The bytes of one connection through the web service's request assembler, cut into pieces
// where the input's first bytes say.
void httpRequest(QByteArrayView input);
// A waveform upload body through the batch and the single-item route's readers.
void waveformUpload(QByteArrayView input);
// A location-memory file's text through its decoder.
void locationMemory(QByteArrayView input);
// The stored flag and text marks of the timeline through their decoders.
void timelineMarks(QByteArrayView input);
// The bytes of a connection through the uploader's HTTP answer reader, cut into pieces where the
// input's first bytes say.
void httpAnswer(QByteArrayView input);
// A byte stream from QLab's TCP transport through the SLIP decoder, cut into pieces likewise.
void slipDecoder(QByteArrayView input);

struct Target {
    const char* name; // the folder of its inputs under corpus/ and regress/
    void (*run)(QByteArrayView input);
};
// Every target, in a fixed order.
std::span<const Target> targets();

// The application object the targets need, made once, offscreen, with a settings folder of its
// own. For the target executables (the replay test's main makes its own).
void startApplication(int* argc, char*** argv);
// Runs the work the input posted to the main thread, so none piles up across inputs.
void runPostedWork();

inline QByteArrayView inputBytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The pieces a stream arrives in: from the front of input, a little-endian 16-bit length for
// each of `cuts` pieces, then the stream itself, cut at those lengths; the last piece is the
// rest. Takes the lengths and the stream off input.
inline std::vector<QByteArrayView> cutInto(QByteArrayView& input, int cuts)
{
    std::vector<qsizetype> lengths;
    for (int i = 0; i < cuts && input.size() >= 2; ++i) {
        lengths.push_back(std::uint8_t(input[0]) | std::uint8_t(input[1]) << 8);
        input = input.sliced(2);
    }
    std::vector<QByteArrayView> pieces;
    QByteArrayView rest = input;
    for (const qsizetype length : lengths) {
        pieces.push_back(rest.first(std::min(length, rest.size())));
        rest = rest.sliced(pieces.back().size());
    }
    pieces.push_back(rest);
    return pieces;
}

} // namespace vantrel::fuzz

// The two functions libFuzzer calls, around one entry function.
#define VANTREL_FUZZ_TARGET(entry)                                                                 \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)                                   \
    {                                                                                              \
        vantrel::fuzz::startApplication(argc, argv);                                               \
        return 0;                                                                                  \
    }                                                                                              \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)              \
    {                                                                                              \
        entry(vantrel::fuzz::inputBytes(data, size));                                              \
        return 0;                                                                                  \
    }

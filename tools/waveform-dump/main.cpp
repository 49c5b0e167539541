// waveform-dump FILE: prints the waveform envelope that Vantrel's decoder makes of an audio file,
// as JSON, for benchmarks and for checking by hand.
#include "waveform/WaveformDecoder.h"
#include "waveform/WaveformLoadError.h"

#include <QString>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The shortest text that reads back to the same float.
std::string number(double value)
{
    // std::to_chars ignores the locale, so the decimal separator is a point, as JSON needs. It
    // writes no terminating null, so the string is built from the range ending at result.ptr.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Kept apart from the double overload because widening first would expose digits the float never
// held: 0.1f gives 0.1 here, but 0.10000000149011612 as a double.
std::string number(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string jsonString(const QString& text)
{
    std::string out = "\"";
    for (const char c : text.toStdString()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for
            // control characters without the cast. With it, the two bytes of é (0xC3 0xA9) are
            // copied unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string jsonArray(const std::vector<float>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        // The comma goes before every element but the first, so an empty vector gives [].
        if (i)
            out += ',';
        out += number(values[i]);
    }
    return out + "]";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: waveform-dump FILE\n"
                             "Prints the waveform envelope of an audio file as JSON.\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    try {
        // Decoding comes before any output, so a WaveformLoadError leaves stdout empty and exits
        // with 1; bad usage exits with 2.
        const vantrel::WaveformCacheEntry entry = vantrel::decodeAudioWaveform(path);
        std::string out = "{\n";
        out += "  \"path\": " + jsonString(path) + ",\n";
        out += "  \"count\": " + std::to_string(entry.left.size()) + ",\n";
        out += "  \"duration\": " + number(entry.duration) + ",\n";
        out += std::string("  \"stereo\": ") + (entry.isStereo ? "true" : "false") + ",\n";
        out += "  \"leftPeak\": " + number(entry.leftPeak) + ",\n";
        out += "  \"rightPeak\": " + number(entry.rightPeak) + ",\n";
        out += "  \"left\": " + jsonArray(entry.left) + ",\n";
        out += "  \"right\": " + jsonArray(entry.right) + "\n";
        out += "}\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    } catch (const vantrel::WaveformLoadError& error) {
        std::fprintf(stderr, "waveform-dump: %s: %s\n", argv[1], error.description().toLocal8Bit().constData());
        return 1;
    }
}

#pragma once

#include "waveform/UploadedWaveform.h"

#include <QByteArrayView>

#include <optional>
#include <vector>

namespace vantrel {

// Reads the JSON text of an upload as it goes, without building a document of the whole body:
// each item object is gathered (only the keys an item uses, only as much of each as is read) and
// decoded as soon as it ends, so memory follows the items kept, not the shape of the text.
//
// The body's limits (WaveformUpload::*Limit) are checked while reading: a body that breaks one
// is refused as a whole, however many of its items are valid, so a peer cannot make the reader
// hold or walk more than those limits allow.
//
// Pure; thread-safe (decoding an item resolves its paths in the file system).
class UploadBodyReader {
public:
    enum class Shape {
        batch, // {"waveforms": [item, ...]}, or one item object
        item,  // one item object; a "waveforms" key is ignored
    };

    // The valid items in body order; nothing when the text is not JSON, its top level is not an
    // object, or it breaks a limit. An object without valid items gives an empty list.
    static std::optional<std::vector<UploadedWaveform>> read(QByteArrayView json, Shape shape);
};

} // namespace vantrel

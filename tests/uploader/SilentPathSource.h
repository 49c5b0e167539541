#pragma once

#include "uploader/QLabPathReader.h"

namespace uploader::test {

// A cue-path source that never answers: for tests that drive a pass by hand.
struct SilentPathSource : QLabPathSource {
    void read(Done) override {}
};

} // namespace uploader::test

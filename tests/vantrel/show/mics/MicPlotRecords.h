#pragma once

#include "show/mics/MicPlotRecord.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vantrel::test {

using Mics = std::vector<qint64>;

// A mic-plot row as the tests write it.
inline MicPlotRecord record(const char* id, Mics mics, const char* name = "",
                            std::optional<QString> number = std::nullopt)
{
    return {id, name, std::move(number), std::move(mics)};
}

} // namespace vantrel::test

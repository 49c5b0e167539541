#pragma once

#include "show/FieldGroup.h"
#include "show/markers/MarkerRecord.h"

#include <functional>
#include <memory>
#include <vector>

namespace vantrel {

// Location memory: the saved play positions, in the operator's order. Main thread only.
struct MarkerFields : FieldGroup {
    using FieldGroup::FieldGroup;

    Published<std::vector<std::shared_ptr<MarkerRecord>>> markerRecords{m_owner};
    // Told of each marker as it is recorded; not published.
    std::function<void(const std::shared_ptr<MarkerRecord>&)> onMarkerRecorded;
};

} // namespace vantrel

#pragma once

#include "show/FieldGroup.h"

#include <QString>

namespace vantrel {

// The state of the link to QLab as the windows show it. Main thread only.
struct LinkFields : FieldGroup {
    using FieldGroup::FieldGroup;

    Published<bool> isConnected{m_owner, false};      // QLab has answered on the open link
    Published<QString> workspaceDisplayName{m_owner}; // QLab's workspace, as the operator names it
};

} // namespace vantrel

#pragma once

#include "shared/ObservableObject.h"
#include "shared/Published.h"

namespace vantrel {

// Base of the show model's field groups (settings, link, active cue, ...): it hands the owner
// to the group's published fields, so each field is declared once with its initial value:
//     Published<bool> isConnected{m_owner, false};
// A group with no owner (nullptr) publishes to its subscribers only.
class FieldGroup {
public:
    explicit FieldGroup(ObservableObject* owner)
        : m_owner(owner)
    {
    }
    FieldGroup(const FieldGroup&) = delete;
    FieldGroup& operator=(const FieldGroup&) = delete;

protected:
    ~FieldGroup() = default;
    ObservableObject* const m_owner;
};

} // namespace vantrel

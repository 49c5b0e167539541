#pragma once

#include "shared/Published.h"

#include <vector>

namespace vantrel {

class Clock;
struct MicReminderFields;

// The mic reminder's shown state as the show model owns it: the settings window's preview and
// the clearing that the main display asks for. When a reminder fires is the main display's
// business. Main thread only. The fields, the mic count and the clock must outlive it.
class MicReminder {
public:
    MicReminder(MicReminderFields& fields, const Published<qint64>& micCount, const Clock& clock);

    // Shows every mic from 1 to the mic count as a preview, or ends the preview that shows.
    void toggleMicReminderPreview();
    // Ends whatever reminder or preview shows: start, numbers, then the preview flag.
    void clearMicReminder();
    // Shows a reminder of these mics from now on: the numbers, then the start (the preview's
    // order, so an observer of the start finds the numbers in place). The preview flag stays.
    void fire(const std::vector<qint64>& numbers);

private:
    MicReminderFields& m_fields;
    const Published<qint64>& m_micCount;
    const Clock& m_clock;
};

} // namespace vantrel

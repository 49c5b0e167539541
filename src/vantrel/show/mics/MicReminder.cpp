/*
 * Writes the three published fields that the preview and a fired reminder share, so the later of
 * the two replaces the earlier.
 */
#include "show/mics/MicReminder.h"

#include "show/mics/MicReminderFields.h"

#include "shared/Clock.h"

#include <algorithm>

namespace vantrel {

MicReminder::MicReminder(MicReminderFields& fields, const Published<qint64>& micCount,
                         const Clock& clock)
    : m_fields(fields)
    , m_micCount(micCount)
    , m_clock(clock)
{
}

void MicReminder::toggleMicReminderPreview()
{
    // Only the flag decides: fire() leaves it set, so a toggle after a reminder fired during a
    // preview clears that reminder too.
    if (m_fields.micReminderPreviewOnMain) {
        clearMicReminder();
        return;
    }
    m_fields.micReminderPreviewOnMain = true;
    std::vector<qint64> numbers;
    // A count of 0 still gives mic 1; a count of 8 gives 1 to 8.
    const qint64 last = std::max<qint64>(m_micCount, 1);
    for (qint64 mic = 1; mic <= last; ++mic)
        numbers.push_back(mic);
    m_fields.micReminderNumbers = numbers;
    m_fields.micReminderStart = m_clock.now();
}

void MicReminder::clearMicReminder()
{
    m_fields.micReminderStart = std::nullopt;
    m_fields.micReminderNumbers = {};
    m_fields.micReminderPreviewOnMain = false;
}

void MicReminder::fire(const std::vector<qint64>& numbers)
{
    m_fields.micReminderNumbers = numbers;
    // Firing again restarts the time, even with the same numbers.
    m_fields.micReminderStart = m_clock.now();
}

} // namespace vantrel

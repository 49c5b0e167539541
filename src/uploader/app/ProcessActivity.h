#pragma once

#include <QString>

#include <cstdint>

namespace uploader {

// A stretch of work the program declares to the system, so it is not throttled while it runs.
// Main thread only.
class ProcessActivity {
public:
    // Every option of a user-initiated activity but the one that keeps the machine from
    // sleeping when idle.
    static constexpr std::uint64_t userInitiatedAllowingIdleSystemSleep = 0x00EFFFFF;
    static inline const QString watchReason = QStringLiteral("Vantrel Uploader waveform watch");

    virtual ~ProcessActivity() = default;
    // Begins an activity, ending any earlier one.
    virtual void begin(std::uint64_t options, const QString& reason) = 0;
    virtual void end() = 0;
    virtual bool isActive() const = 0;
};

// Linux does not throttle a background process the way this declaration prevents, and the
// watch must let the machine sleep when idle, so no inhibitor is taken: the activity is only
// recorded, for the program to read back.
class RecordedProcessActivity final : public ProcessActivity {
public:
    void begin(std::uint64_t options, const QString& reason) override
    {
        m_options = options;
        m_reason = reason;
        m_active = true;
    }
    void end() override { m_active = false; }
    bool isActive() const override { return m_active; }
    std::uint64_t options() const { return m_options; }
    QString reason() const { return m_reason; }

private:
    std::uint64_t m_options = 0;
    QString m_reason;
    bool m_active = false;
};

} // namespace uploader

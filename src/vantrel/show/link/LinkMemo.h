#pragma once

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

namespace vantrel {

// A text remembered for one link (QLabLink::generation): it counts only under the link it was
// noted for. Lets the receive queue tell that a reply repeats what the main thread already has,
// so that the reply need not wake it. Any thread.
class LinkMemo {
public:
    bool holds(std::uint64_t link, const QString& text) const
    {
        std::lock_guard lock(m_mutex);
        return m_link == link && m_text == text;
    }

    void note(std::uint64_t link, const QString& text)
    {
        std::lock_guard lock(m_mutex);
        m_link = link;
        m_text = text;
    }

    // Notes the text and says whether it was new to the link.
    bool noteIfNew(std::uint64_t link, const QString& text)
    {
        std::lock_guard lock(m_mutex);
        if (m_link == link && m_text == text)
            return false;
        m_link = link;
        m_text = text;
        return true;
    }

    // Forgets the text unless it is `text`.
    void forgetUnless(const QString& text)
    {
        std::lock_guard lock(m_mutex);
        if (m_text != text)
            m_text.reset();
    }

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_link = 0;
    std::optional<QString> m_text;
};

} // namespace vantrel

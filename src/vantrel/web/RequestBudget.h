#pragma once

#include <cstdint>

namespace vantrel {

// The bytes of requests that all connections of a server hold in memory together, kept under
// one limit, so that many peers, each within its own request limit, cannot together pin more.
// Only bytes really received count, never a length a peer announces. A connection adds what it
// takes in and releases it all when it closes. Used on the web service's thread only.
class RequestBudget {
public:
    explicit RequestBudget(std::int64_t limit)
        : m_limit(limit)
    {
    }

    // Holds the bytes whatever the budget holds already (a request head, which the head limit
    // and the head time bound).
    void hold(std::int64_t bytes) { m_held += bytes; }
    // False, holding nothing, when the bytes would pass the limit.
    bool holdWithinLimit(std::int64_t bytes)
    {
        if (bytes > m_limit - m_held)
            return false;
        m_held += bytes;
        return true;
    }
    void release(std::int64_t bytes) { m_held -= bytes; }
    // Counts bytes read from peers, for tests and diagnostics.
    void noteReceived(std::int64_t bytes) { m_received += bytes; }

    std::int64_t limit() const { return m_limit; }
    std::int64_t held() const { return m_held; }
    std::int64_t received() const { return m_received; }

private:
    const std::int64_t m_limit;
    std::int64_t m_held = 0;
    std::int64_t m_received = 0;
};

} // namespace vantrel

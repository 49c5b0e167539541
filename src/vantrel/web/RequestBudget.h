#pragma once

#include <cstdint>

namespace vantrel {

// The bytes of requests that all connections of a server hold in memory together, kept under
// one limit, so that many peers, each within its own request limit, cannot together pin more.
// Only bytes really received count, never a length a peer announces. Upload bodies may hold
// only half of the limit; heads and small bodies are always taken (the slots, the head limit
// and the head time bound them), so a request without an upload is never refused for memory.
// A connection adds what it takes in and releases it all when it closes. Used on the web
// service's thread only.
class RequestBudget {
public:
    explicit RequestBudget(std::int64_t limit)
        : m_limit(limit)
    {
    }

    // Holds the bytes of a head or a small body, whatever the budget holds already.
    void hold(std::int64_t bytes) { m_held += bytes; }
    void release(std::int64_t bytes) { m_held -= bytes; }
    // Holds the bytes of an upload body, unless uploads would then hold more than their share:
    // false, holding nothing.
    bool holdUpload(std::int64_t bytes)
    {
        if (bytes > uploadLimit() - m_uploads)
            return false;
        m_uploads += bytes;
        m_held += bytes;
        return true;
    }
    void releaseUpload(std::int64_t bytes)
    {
        m_uploads -= bytes;
        m_held -= bytes;
    }
    // Counts bytes read from peers, for tests and diagnostics.
    void noteReceived(std::int64_t bytes) { m_received += bytes; }

    std::int64_t limit() const { return m_limit; }
    std::int64_t uploadLimit() const { return m_limit / 2; }
    std::int64_t held() const { return m_held; }
    std::int64_t heldByUploads() const { return m_uploads; }
    std::int64_t received() const { return m_received; }

private:
    const std::int64_t m_limit;
    std::int64_t m_held = 0;
    std::int64_t m_uploads = 0; // of m_held
    std::int64_t m_received = 0;
};

} // namespace vantrel

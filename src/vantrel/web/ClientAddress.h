#pragma once

#include <array>

struct sockaddr;

namespace vantrel {

// The peer address that the web service's per-address cap counts: an IPv4 address, or an IPv6
// address, each on its own. The hosts of a LAN share one IPv6 /64 (every SLAAC address of the
// LAN, and link-local fe80::/64), so a cap per prefix would let one host shut out all the others;
// a host with many addresses is held in check by what uploads may hold in all instead
// (HttpServer). An IPv4 address in its IPv4-mapped IPv6 form, as a dual-stack listener sees it,
// is that IPv4 address.
class ClientAddress {
public:
    // The address of a peer; one for every address of another family.
    static ClientAddress of(const sockaddr& address);

    bool operator==(const ClientAddress& other) const { return m_key == other.m_key; }
    bool operator<(const ClientAddress& other) const { return m_key < other.m_key; }

private:
    std::array<unsigned char, 16> m_key{}; // IPv6, or IPv4-mapped
};

} // namespace vantrel

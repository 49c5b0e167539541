#pragma once

#include <array>

struct sockaddr;

namespace vantrel {

// The peers that the web service's per-address cap counts together: an IPv4 address alone; an
// IPv6 address with every other address of its /64, since a LAN host may take as many addresses
// in its prefix as it likes (privacy addresses, link-local ones, any it adds). An IPv4 address in
// its IPv4-mapped IPv6 form, as a dual-stack listener sees it, is that IPv4 address.
class ClientGroup {
public:
    // The group of a peer's address; one group for every address of another family.
    static ClientGroup of(const sockaddr& address);

    bool operator==(const ClientGroup& other) const { return m_key == other.m_key; }
    bool operator<(const ClientGroup& other) const { return m_key < other.m_key; }

private:
    std::array<unsigned char, 16> m_key{}; // IPv6, or IPv4-mapped
};

} // namespace vantrel

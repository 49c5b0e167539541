/*
 * Reduces a socket address to a 16-byte key that is equal for all peers of one group.
 */
#include "ClientGroup.h"

#include <algorithm>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

namespace vantrel {

ClientGroup ClientGroup::of(const sockaddr& address)
{
    ClientGroup group;
    auto& key = group.m_key;
    if (address.sa_family == AF_INET) {
        key[10] = key[11] = 0xff;
        std::memcpy(key.data() + 12, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
    } else if (address.sa_family == AF_INET6) {
        const in6_addr& bytes = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        std::memcpy(key.data(), &bytes, 16);
        // Mapped addresses all begin with eight zero bytes; clearing their second half would put
        // every such IPv4 peer in one group.
        if (!IN6_IS_ADDR_V4MAPPED(&bytes))
            std::fill(key.begin() + 8, key.end(), 0); // the /64
    }
    return group;
}

} // namespace vantrel

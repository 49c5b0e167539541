/*
 * Turns a socket address into a 16-byte key, so comparing two peers compares only bytes.
 */
#include "ClientAddress.h"

#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

namespace vantrel {

ClientAddress ClientAddress::of(const sockaddr& address)
{
    ClientAddress client;
    auto& key = client.m_key;
    if (address.sa_family == AF_INET) {
        // IPv4 bytes a b c d become ten zeros, ff ff, a b c d.
        key[10] = key[11] = 0xff;
        std::memcpy(key.data() + 12, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
    } else if (address.sa_family == AF_INET6) {
        std::memcpy(key.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
    }
    return client;
}

} // namespace vantrel

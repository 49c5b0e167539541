// Preloaded into wrk by bench/web-status.sh, so that the load comes from several client addresses
// as viewers on several machines would, and the web service's cap of connections per client
// address stays in force: every thread of the loaded program connects to loopback from an address
// of its own, 127.0.0.1, 127.0.0.2, ... up to LOOPBACK_SOURCES addresses (1 when unset), taken
// in turn by the threads as they first connect. Connections to other addresses are untouched.
//
//   cc -shared -fPIC -O2 -o loopback-sources.so loopback-sources.c -ldl
//   LD_PRELOAD=./loopback-sources.so LOOPBACK_SOURCES=4 wrk -t 4 ...
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <sys/socket.h>

static atomic_int threadsSeen;
static _Thread_local int source = -1;

static int sourceOfThisThread(void)
{
    if (source < 0) {
        const char* text = getenv("LOOPBACK_SOURCES");
        const int count = text && atoi(text) > 0 ? atoi(text) : 1;
        source = atomic_fetch_add(&threadsSeen, 1) % count;
    }
    return source;
}

int connect(int fd, const struct sockaddr* address, socklen_t length)
{
    static int (*realConnect)(int, const struct sockaddr*, socklen_t);
    if (!realConnect)
        realConnect = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
    if (address && address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in)) {
        const struct sockaddr_in* to = (const struct sockaddr_in*)address;
        if (ntohl(to->sin_addr.s_addr) >> 24 == 127) {
            struct sockaddr_in from = {0};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f000001u + (unsigned)sourceOfThisThread());
            const int yes = 1;
            // The port is chosen at connect, so binds do not use up the ephemeral range.
            setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
            bind(fd, (const struct sockaddr*)&from, sizeof from);
        }
    }
    return realConnect(fd, address, length);
}

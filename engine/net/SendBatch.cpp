// Datagrams handed to the kernel together; see SendBatch.h.
#include "engine/net/SendBatch.h"

#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace wm {
namespace {

// Datagrams one system call carries at most, and the largest datagram ENet makes (its
// largest MTU): a full batch is a few hundred kilobytes a sending thread keeps.
constexpr size_t kBatchDatagrams = 64;
constexpr size_t kMaxDatagram = 4096;

// What a thread holds while its batch is open.
struct Held {
    int socket = -1;
    size_t count = 0;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kBatchDatagrams * kMaxDatagram);
    sockaddr_in to[kBatchDatagrams] = {};
    iovec parts[kBatchDatagrams] = {};
    mmsghdr messages[kBatchDatagrams] = {};
};

thread_local Held* threadBatch = nullptr;
thread_local std::unique_ptr<Held> storage;
thread_local SendBatch::Counts counts;

void SetAddress(msghdr& header, sockaddr_in& to, const ENetAddress* address) {
    if (!address) return;
    to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(address->port);
    to.sin_addr.s_addr = address->host;
    header.msg_name = &to;
    header.msg_namelen = sizeof to;
}

void FlushHeld(Held& h) {
    size_t done = 0;
    while (done < h.count) {
        int sent = sendmmsg(h.socket, h.messages + done, static_cast<unsigned>(h.count - done), MSG_NOSIGNAL);
        if (sent > 0) {
            ++counts.calls;
            counts.datagrams += static_cast<uint64_t>(sent);
            done += static_cast<size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            // The kernel refused the first of the rest: it is lost, as a lone send's
            // refusal loses it (ENet resends what must arrive); the others still go.
            ++counts.refused;
            ++done;
        }
    }
    h.count = 0;
}

// One datagram at once, as ENet sends on this platform.
int SendNow(int socket, const ENetAddress* address, const ENetBuffer* buffers, size_t bufferCount) {
    msghdr header{};
    sockaddr_in to{};
    SetAddress(header, to, address);
    header.msg_iov = const_cast<iovec*>(reinterpret_cast<const iovec*>(buffers));
    header.msg_iovlen = bufferCount;
    ssize_t sent = sendmsg(socket, &header, MSG_NOSIGNAL);
    if (sent < 0) return errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<int>(sent);
}

}  // namespace

SendBatch::SendBatch(int socket) {
    if (threadBatch) return;
    if (!storage) storage = std::make_unique<Held>();
    threadBatch = storage.get();
    threadBatch->socket = socket;
    threadBatch->count = 0;
    own = true;
}

SendBatch::~SendBatch() {
    if (!own) return;
    FlushHeld(*threadBatch);
    threadBatch = nullptr;
}

void SendBatch::Flush() {
    if (own) FlushHeld(*threadBatch);
}

SendBatch::Counts SendBatch::ThreadCounts() {
    return counts;
}

}  // namespace wm

// ENet's own socket call, replaced for the whole process: the same send, unless the
// calling thread holds a batch for this socket.
extern "C" int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                                size_t bufferCount) {
    using namespace wm;
    Held* h = threadBatch;
    if (!h || h->socket != socket) return SendNow(socket, address, buffers, bufferCount);
    size_t size = 0;
    for (size_t i = 0; i < bufferCount; ++i) size += buffers[i].dataLength;
    if (size > kMaxDatagram) {
        FlushHeld(*h);  // keeps the order ENet made them in
        return SendNow(socket, address, buffers, bufferCount);
    }
    const size_t slot = h->count;
    uint8_t* out = h->bytes.data() + slot * kMaxDatagram;
    for (size_t i = 0, at = 0; i < bufferCount; at += buffers[i].dataLength, ++i)
        if (buffers[i].dataLength) std::memcpy(out + at, buffers[i].data, buffers[i].dataLength);
    h->parts[slot] = {out, size};
    msghdr& header = h->messages[slot].msg_hdr;
    header = {};
    SetAddress(header, h->to[slot], address);
    header.msg_iov = &h->parts[slot];
    header.msg_iovlen = 1;
    if (++h->count == kBatchDatagrams) FlushHeld(*h);
    return static_cast<int>(size);
}

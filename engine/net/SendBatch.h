// Datagrams handed to the kernel together. ENet sends every datagram with a system call
// of its own; a room server's tick sends thousands, and on a busy host the calls
// themselves are a large share of the kernel's time. While a SendBatch is open on a
// thread, what ENet sends on that socket from that thread is copied aside and leaves with
// one `sendmmsg` per few dozen datagrams, in the order ENet made them: when the batch
// fills, when Flush is called and when the batch closes. Elsewhere (other sockets, other
// threads, no batch open) ENet's sends go out at once, one call each, as ENet's own do.
// The layer sits under ENet's socket call of the same name, so ENet itself is unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

namespace wm {

class SendBatch {
  public:
    // `socket`: the ENet host's socket (ENetHost::socket). Batches do not nest: while one
    // is open on the thread, another opened there sends at once.
    explicit SendBatch(int socket);
    ~SendBatch();
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;

    // Sends what is held now.
    void Flush();

    // Whether this batch holds the thread's sends (false for a nested one).
    bool holding() const { return own; }

    // Counts for this thread since it began: datagrams that left in batches, the system
    // calls that carried them, and datagrams the kernel refused (full buffer, no route),
    // dropped as a lone send's refusal drops them.
    struct Counts {
        uint64_t datagrams = 0;
        uint64_t calls = 0;
        uint64_t refused = 0;
    };
    static Counts ThreadCounts();

  private:
    bool own = false;
};

}  // namespace wm

// Memory for ENet. A host allocates a packet, its bytes and a command for every datagram
// it sends or receives and frees them a moment later: tens of thousands a second on a busy
// room server. These pools keep freed blocks on the thread that freed them, by size, so the
// next block of that size is taken from a list without the allocator's locks or bins. Each
// thread keeps at most a megabyte per size and gives back the rest; a thread's pools go
// back when it ends. Large blocks come from the system allocator as before.
#pragma once
#include <cstddef>

namespace wm::enetmemory {

void* Allocate(size_t size);
// Any thread may release any block (it joins that thread's pool); null does nothing.
void Release(void* block);

}  // namespace wm::enetmemory

// Checked downcasts for the runtime's look-ups (a behaviour of a type on an object, a
// system of a type), answered from a small per-type table instead of a full dynamic_cast.
// The game asks "which of these is a CarControl?" thousands of times a step; a
// dynamic_cast that misses compares type names as strings, and most calls miss.
//
// The table is keyed by the object's most derived type: for one most derived type the
// way from the base to the wanted type is always the same offset (or always no way at
// all), so the answer of the first real dynamic_cast holds for every later object of that
// type. Tables are per thread, as game runtimes may run on several threads in tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>

namespace wm {

namespace typecast {

struct Entry {
    const std::type_info* type = nullptr;  // empty slot when null
    std::ptrdiff_t offset = 0;             // from the base pointer to the wanted type
    bool is = false;                       // objects of this type are of the wanted type
};

constexpr size_t kSlots = 64;     // a power of two
constexpr size_t kMostUsed = 48;  // past this many types the table stops growing

inline size_t SlotOf(const std::type_info* type) {
    // type_info objects are aligned; the low bits carry nothing.
    return (reinterpret_cast<uintptr_t>(type) >> 4) & (kSlots - 1);
}

}  // namespace typecast

// dynamic_cast<T*>(p) for a polymorphic `p`, with the answer per most derived type cached.
template <class T, class Base>
T* CachedCast(Base* p) {
    static_assert(std::is_polymorphic_v<Base>);
    if constexpr (std::is_base_of_v<T, Base>) {
        return p;
    } else {
        if (!p) return nullptr;
        using Byte = std::conditional_t<std::is_const_v<Base>, const char, char>;
        struct Table {
            typecast::Entry slots[typecast::kSlots];
            size_t used = 0;
        };
        thread_local Table table;
        const std::type_info* type = &typeid(*p);
        size_t i = typecast::SlotOf(type);
        for (;;) {
            const typecast::Entry& e = table.slots[i];
            if (e.type == type) {
                if (!e.is) return nullptr;
                return reinterpret_cast<T*>(reinterpret_cast<Byte*>(p) + e.offset);
            }
            if (!e.type) break;
            i = (i + 1) & (typecast::kSlots - 1);
        }
        T* t = dynamic_cast<T*>(p);
        if (table.used < typecast::kMostUsed) {
            typecast::Entry& e = table.slots[i];
            e.type = type;
            e.is = t != nullptr;
            e.offset = t ? reinterpret_cast<Byte*>(t) - reinterpret_cast<Byte*>(p) : 0;
            ++table.used;
        }
        return t;
    }
}

}  // namespace wm

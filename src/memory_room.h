// Whether the system would give some memory now: asked for and given back
// at once. For library code that cannot fail well when an allocation fails
// (it aborts, or frees twice), asked just before it starts. Under an
// address-space limit (ulimit -v) what was given back is there again for
// it; nothing else in the process allocates meanwhile.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>

inline bool memory_room_for(std::uint64_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max())
        return false;
    void *room = std::malloc(static_cast<std::size_t>(bytes));
    std::free(room);
    return room != nullptr;
}

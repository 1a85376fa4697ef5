// The logic clock: a library timer callback counts ticks that have fallen
// due; the frame loop works them off.
#pragma once

#include <atomic>
#include <cstdint>

// Ticks due and not yet applied. Written by the library's timer thread (+1)
// and by the main thread (-1); each change is one atomic read-modify-write,
// so no tick is lost or counted twice and no lock is needed.
extern std::atomic<std::int32_t> speed_counter;

// Timer callback, run on the library's timer thread: it must do nothing else.
void increment_speed_counter();

/*
 * Counts due ticks atomically from a timer callback.
 */
#include "clock.h"

#include <allegro.h>

std::atomic<std::int32_t> speed_counter{0};

void increment_speed_counter() {
    speed_counter.fetch_add(1);
}
// Allegro's LOCK_FUNCTION needs this end marker.
END_OF_FUNCTION(increment_speed_counter)

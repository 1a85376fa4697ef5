// The depths of the Xvfb tests' displays.
#include "harness.h"

namespace e2e {
// Every TEST_P of painter_depths, in any file, runs at 16 and at 24 bits.
INSTANTIATE_TEST_SUITE_P(, painter_depths, testing::Values(16, 24), depth_name);
} // namespace e2e

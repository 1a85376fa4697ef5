// The first frame, and how the painter ends.
#include "harness.h"

namespace e2e {
namespace {

TEST_P(painter_depths, FirstFrameIsBlockZeroAtTheOriginOverBlack) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    // It stays so while no key is held: ticks change nothing.
    driver::sleep_ms(300);
    EXPECT_EQ(differs(model{}), "");
}

INSTANTIATE_TEST_SUITE_P(, painter_depths, testing::Values(16, 24), depth_name);

} // namespace
} // namespace e2e

// The image buffer's growth rule.
#include <gtest/gtest.h>

#include "run/run_state.h"

namespace {

TEST(ImageBuffer, GrowthRule) {
    release_image_buffer();
    ensure_image_buffer(0x1FFFF);
    unsigned char* first = ImageBuffer.heap_block;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ImageBuffer.requested_size, 0x1FFFFu);
    first[0] = 42;
    ensure_image_buffer(1000);  // smaller: the block stays
    EXPECT_EQ(ImageBuffer.heap_block, first);
    EXPECT_EQ(ImageBuffer.heap_block[0], 42);
    ensure_image_buffer(0x1FFFF);  // equal: enough already
    EXPECT_EQ(ImageBuffer.requested_size, 0x1FFFFu);
    ensure_image_buffer(300000);
    EXPECT_EQ(ImageBuffer.requested_size, 300000u);
    ImageBuffer.heap_block[300000 + IMAGE_BUFFER_SLACK - 1] = 1;  // the whole block is usable
    ImageBuffer.heap_block[0] = 7;
    EXPECT_TRUE(ensure_image_buffer(400000, true));  // grown keeping what it holds
    EXPECT_EQ(ImageBuffer.requested_size, 400000u);
    EXPECT_EQ(ImageBuffer.heap_block[0], 7);
    EXPECT_EQ(ImageBuffer.heap_block[300000 + IMAGE_BUFFER_SLACK - 1], 1);
    release_image_buffer();
    EXPECT_EQ(ImageBuffer.heap_block, nullptr);
}

}  // namespace

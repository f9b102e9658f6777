// The image buffer's growth rule.
#include <gtest/gtest.h>

#include "run/tune_buffer.h"

namespace {

TEST(TuneBuffer, GrowthRule) {
    TuneBuffer buffer;
    buffer.ensure(0x1FFFF);
    unsigned char* first = buffer.heap_block;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(buffer.requested_size, 0x1FFFFu);
    first[0] = 42;
    buffer.ensure(1000);  // smaller: the block stays
    EXPECT_EQ(buffer.heap_block, first);
    EXPECT_EQ(buffer.heap_block[0], 42);
    buffer.ensure(0x1FFFF);  // equal: enough already
    EXPECT_EQ(buffer.requested_size, 0x1FFFFu);
    buffer.ensure(300000);
    EXPECT_EQ(buffer.requested_size, 300000u);
    buffer.heap_block[300000 + IMAGE_BUFFER_SLACK - 1] = 1;  // the whole block is usable
    buffer.heap_block[0] = 7;
    EXPECT_TRUE(buffer.ensure(400000, true));  // grown keeping what it holds
    EXPECT_EQ(buffer.requested_size, 400000u);
    EXPECT_EQ(buffer.heap_block[0], 7);
    EXPECT_EQ(buffer.heap_block[300000 + IMAGE_BUFFER_SLACK - 1], 1);
    buffer.release();
    EXPECT_EQ(buffer.heap_block, nullptr);
}

}  // namespace

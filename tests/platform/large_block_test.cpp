// Blocks of memory for large buffers: zeroed, writable to the last byte
// asked for, of any size, on both sides of the large-page size.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

TEST(LargeBlock, ZeroedAndWritableRoomOfAnySize) {
    const size_t large_page = size_t(2) << 20;
    for (size_t size : {size_t(0), size_t(1), size_t(4097), large_page - 1, large_page, large_page + 1, 3 * large_page + 5}) {
        size_t granted = 0;
        char* block = static_cast<char*>(allocate_large_block(size, &granted));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_GE(granted, size);
        EXPECT_LT(granted, size + large_page) << size;
        size_t used = size > 0 ? size : 1;
        for (size_t at : {size_t(0), used / 2, used - 1}) EXPECT_EQ(block[at], 0) << size << " at " << at;
        memset(block, 0xA5, used);
        EXPECT_EQ(static_cast<unsigned char>(block[used - 1]), 0xA5);
        free_large_block(block, granted);
    }
}

// The format test of the tune header.
#include <gtest/gtest.h>

#include <cstring>

#include "scan/tune_header.h"

TEST(HasTuneMagic, Table) {
    struct Case { const char* magic; unsigned char offset; uint32_t size; bool want; } cases[] = {
        {"PSID", 0x7C, 212, true},  {"PSID", 0x76, 212, true},   {"RSID", 0x7C, 212, true},
        {"RSID", 0x76, 212, false}, {"psid", 0x7C, 212, false},  {"rsid", 0x7C, 212, false},
        {"PSID", 0x7D, 212, false}, {"PSID", 0x00, 212, false},  {"PSIX", 0x7C, 212, false},
        {"PSID", 0x7C, 7, false},   {"PSID", 0x7C, 8, true},
    };
    for (const auto& c : cases) {
        unsigned char image[212] = {};
        memcpy(image, c.magic, 4);
        image[6] = 0x55;  // byte 6 is never looked at
        image[7] = c.offset;
        EXPECT_EQ(has_tune_magic(image, c.size), c.want) << c.magic << " " << int(c.offset) << " " << c.size;
    }
}

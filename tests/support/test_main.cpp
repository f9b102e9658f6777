// The start of every test program: the process set up as the program's
// driver sets it up (the character type the archive library converts
// names through), then the tests.
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
    use_utf8_character_type();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

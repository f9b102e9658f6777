// The whole content of the file being moved, when the caller holds it (a
// tune just read whole): it is measured from these bytes, not read again.
#pragma once

#include <cstdint>

struct HeldContent {
    const unsigned char* bytes = nullptr;
    uint32_t size = 0;
};

// The multipart joiner.
#pragma once

#include <cstdint>

#include "run/tune_buffer.h"

// Names ending in one of these may be the first of a set of parts.
inline constexpr const char* MULTIPART_EXTENSIONS = ".1.078";

// Joins numbered parts (tune.1, tune.2 ... or SFxxxA.078, SFxxxB.078 ...)
// in `buffer`, which holds the first part's size bytes, and writes NAME.smd;
// returns the new size.
uint32_t join_multipart(const char* name, uint32_t size, TuneBuffer& buffer);

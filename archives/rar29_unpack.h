// The RAR decoder for unpack version 29 (RAR 2.9 to 4): LZ blocks with
// Huffman tables, PPMd blocks, and the standard filters. Used by the RAR
// reader only.
#pragma once

#include <cstdint>

struct RarUnpackState;

namespace rar29 {
struct State;
}

// The largest dictionary any archiver of this version declares.
constexpr uint32_t RAR29_MAX_DICTIONARY = 4u << 20;

// Decodes one member (the fields of RarUnpackState's member part, its
// dictionary_size included) into the version 29 state, made on first use,
// delivering into output when wanted. A member it cannot decode sets the
// state's failure and failure_detail.
void rar29_unpack(RarUnpackState& s);

// Releases a version 29 state (RarUnpackState's deleter).
void rar29_release(rar29::State* state);

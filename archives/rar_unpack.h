// The RAR decoder for unpack versions 13 to 20 (LZ77 with Huffman tables, and
// an audio mode). Used by the RAR reader only.
#pragma once

#include <cstdint>

#include "archives/rar_unpack_state.h"

// Unpack versions and the decoders that read them.
constexpr uint8_t RAR_UNPACK_MIN = 13;  // 13..20 except 15: rar_unpack
constexpr uint8_t RAR_UNPACK_15 = 15;   // rar15_unpack
constexpr uint8_t RAR_UNPACK_20 = 20;
constexpr uint8_t RAR_UNPACK_29 = 29;   // rar29_unpack

// Decodes one member (its fields set in the state's member part) with the
// decoder of its unpack version; false when no decoder reads that version.
// Every decoder's own state is set up by the first member of its version.
bool rar_decode_member(RarUnpackState& s, uint8_t unpack_version);

// Decodes one member (its fields set in the state's member part) into the
// state's window, delivering into output when wanted (versions 13 to 20).
void rar_unpack(RarUnpackState& s);

// --- Internals, open for the tests ------------------------------------------

void build_huffman_table(const uint8_t* lengths, HuffmanTable& table, uint32_t count);

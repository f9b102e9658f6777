// The RAR decoder for unpack versions 13 to 20 (LZ77 with Huffman tables, and
// an audio mode). Used by the RAR reader only.
#pragma once

#include <cstdint>

#include "archives/rar_unpack_state.h"

// Decodes one member (its fields set in the state's member part) into the
// state's window, delivering into output when wanted.
void rar_unpack(RarUnpackState& s);

// --- Internals, open for the tests ------------------------------------------

void build_huffman_table(const uint8_t* lengths, HuffmanTable& table, uint32_t count);

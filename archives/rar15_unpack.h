// The RAR decoder for unpack version 15 (the RAR of the mid-1990s): adaptive
// codes, no transmitted tables. Used by the RAR reader only.
#pragma once

struct RarUnpackState;

// Decodes one member (the fields of RarUnpackState's member part) into the
// state's window, delivering into output when wanted.
void rar15_unpack(RarUnpackState& s);

// Packed data of RAR unpack version 29, for test fixtures: one LZ block under
// fixed tables (every main symbol 9 bits, distances 6, low distance bits
// and repeat lengths 5), literals and long matches found by a simple hash
// search, each member ended by the end-of-member code. A packer carries its
// window over to the next member, as a solid archive needs: the first
// member sends the tables, the following ones go on under them.
//
//   Rar29Packer p;
//   rarw::Member one = rar29_member("a.sid", p.pack(a), a, false);
//   rarw::Member two = rar29_member("b.sid", p.pack(b), b, true);   // solid
//
// No program on these machines writes RAR 2.9; unar reads what this writes.
#pragma once

#include <string>

#include "support/rar_writer.h"

class Rar29Packer {
public:
    bool matches = true;  // false: literals only
    // Bytes sent after the filter-entry symbol before the member's data: a
    // filter entry as it stands in the stream (first byte, length, code).
    std::string filter_entry;

    // The packed data of the next member (the first one sends the tables).
    std::string pack(const std::string& data);

private:
    bool tables_sent_ = false;
    std::string window_;  // every byte packed so far
};

// A member of unpack version 29 holding `packed`; `continues` sets its solid
// flag. Dictionary 1 MiB.
rarw::Member rar29_member(const std::string& name, const std::string& packed, const std::string& data,
                          bool continues);

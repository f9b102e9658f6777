// A writer of RAR 5 archives with stored members, single or as a volume
// set (a member's bytes cut across volumes), for test fixtures.
#pragma once

#include <string>
#include <vector>

struct Rar5Member {
    std::string name;  // UTF-8, "/" between levels
    std::string data;
    int first_volume = 0;  // index of the volume holding its first part
    int parts = 1;         // its bytes cut into this many volumes
};

// The volumes' bytes in order; with one volume, a plain archive. Every
// volume of a set has the main header's volume flag, all but the first a
// volume number; every end header but the last says a volume follows. A
// part before the last keeps its own bytes' CRC-32, the last the member's.
std::vector<std::string> make_rar5_volumes(const std::vector<Rar5Member>& members, int volumes);

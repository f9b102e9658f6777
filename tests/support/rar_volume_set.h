// RAR volume sets for test fixtures: members' packed data cut across
// volumes with the flags and CRCs real sets carry.
#pragma once

#include <string>
#include <vector>

struct SetMember {
    std::string name, data;
    bool packed = true;    // LZ-packed by the 2.0 writer, else stored
    int first_volume = 0;  // index of the volume holding its first part
    int parts = 1;         // its packed data cut into this many volumes
};

// The volumes' bytes in order. new_naming: main flags as RAR 3 writes them
// (volume, "*.partN.rar" naming, first volume) and end blocks saying whether
// a volume follows; else as RAR 2 wrote them (volume flag only, no end
// block). A part before the last keeps its packed bytes' CRC-32.
std::vector<std::string> make_rar_volume_set(const std::vector<SetMember>& members, int volumes, bool new_naming);

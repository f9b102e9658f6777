// The byte format of the state file TidyPSID.db and of its filing record
// TidyPSID.db.log, which shares it:
//   offset 0  "TIDY"
//   offset 4  system number, 32-bit big-endian 29 (only the last byte is read)
//   offset 8  one 32-bit big-endian CRC per held entry
// The file's length gives the number of CRCs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr size_t STATE_HEADER_SIZE = 8;

// What could be read of a state file or filing record.
struct StateBytes {
    bool header_ok = false;       // it begins with the header
    std::vector<uint32_t> crcs;   // every whole record after it, headers left out
    std::string fault;            // why it could not be read whole; empty when it was
};

// Reads the bytes of a state file or filing record. A file that is not read whole
// (no header, a record cut short, a header written again inside it) says
// so in fault; every whole record is still given, never a header's bytes.
StateBytes parse_state_bytes(const std::string& bytes);

// The header and then the CRCs, as the writer lays them out.
std::string state_bytes(const std::vector<uint32_t>& crcs);
void write_state_header(FILE* file);
void write_state_crc(FILE* file, uint32_t crc);

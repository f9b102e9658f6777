// The byte format of the state file TidyPSID.db and of its filing record
// TidyPSID.db.log, which shares it:
//   offset 0  "TIDY"
//   offset 4  32-bit big-endian: the format in its second byte (1, else
//             0), the system number 29 in its last
//   offset 8  one 32-bit big-endian CRC per held entry
// Format 1 (the state file as written now) ends in one more 32-bit
// big-endian value: the CRC-32 of the records' bytes, so that a changed
// byte anywhere in them is found. Format 0 has no checksum: the filing
// record, which is appended to, and state files written before it was added; the
// file's length gives the number of CRCs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr size_t STATE_HEADER_SIZE = 8;
// No state file this program writes holds more records than this: the
// entries of every catalogue there has been, many times over.
constexpr size_t STATE_MAX_RECORDS = size_t(1) << 20;

// Reads a state file or filing record piece by piece, without holding it: each
// whole record is handed on as it is read (never a header's bytes, never
// the checksum), and at the end fault tells why it was not read whole
// (empty when it was): no header, a record cut short, a header written
// again inside it, a checksum that does not match, more records than any
// state file holds (the rest is not read).
class StateReader {
public:
    // Takes the next piece of the file; false once no more is wanted.
    bool take(const unsigned char* bytes, size_t size, std::vector<uint32_t>& records);
    // The end of the file: what is left, and the fault.
    void finish(std::vector<uint32_t>& records);
    bool header_ok() const { return header_ok_; }
    // Written with a checksum (format 1).
    bool sealed() const { return sealed_; }
    const std::string& fault() const { return fault_; }

private:
    void record(uint32_t value, std::vector<uint32_t>& records);
    void emit_held(std::vector<uint32_t>& records, bool at_end);
    unsigned char held_[12];  // bytes not yet handed on: a part record, and format 1's last four
    size_t held_size_ = 0;
    uint64_t offset_ = 0;      // bytes taken
    bool header_ok_ = false, sealed_ = false, stopped_ = false;
    int extra_headers_ = 0;
    size_t records_ = 0;
    uint32_t sum_ = 0;         // running CRC-32 of the records' bytes
    unsigned char header_[STATE_HEADER_SIZE];
    std::string fault_;
};

// What could be read of a state file or filing record held in memory.
struct StateBytes {
    bool header_ok = false;       // it begins with the header
    std::vector<uint32_t> crcs;   // every whole record after it, headers left out
    std::string fault;            // why it could not be read whole; empty when it was
};
StateBytes parse_state_bytes(const std::string& bytes);

// A state file of these CRCs in format 1, as the writer lays it out.
std::string state_bytes(const std::vector<uint32_t>& crcs);
// The filing record's header (format 0) and its records.
void write_state_header(FILE* file);
void write_state_crc(FILE* file, uint32_t crc);

// Writes a state file in format 1: its header, then each record, then
// finish() its checksum.
class StateWriter {
public:
    explicit StateWriter(FILE* file);
    void add(uint32_t crc);
    void finish();

private:
    FILE* file_;
    uint32_t sum_ = 0;
};

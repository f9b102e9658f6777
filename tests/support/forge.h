// Tune forging: valid PSID/RSID files whose tune CRC is any wanted value.
#pragma once

#include <cstdint>
#include <string>

struct TuneSpec {
    uint32_t crc = 0;            // the wanted tune CRC
    size_t size = 1024;          // whole file size in bytes (>= data offset + 5)
    std::string magic = "PSID";  // "PSID" or "RSID"
    uint8_t offset_byte = 0x7C;  // byte 7: 0x7C (data offset 124) or 0x76 (118)
    std::string title = "Forged Tune";
    std::string author = "Test Composer";
    std::string released = "1987 Test Soft";
    uint32_t seed = 1;           // varies the filler bytes
    size_t filler_period = 0;    // when set, the filler repeats after this many bytes (it compresses)
};

// A file whose tune CRC is spec.crc: the last four bytes are chosen for it.
std::string forge_tune(const TuneSpec& spec);
std::string forge_tune(uint32_t crc, size_t size = 1024, uint32_t seed = 1);

// Four bytes that, appended to data whose zlib crc32 is prefix_crc, give
// the crc32 target.
uint32_t crc_patch(uint32_t prefix_crc, uint32_t target);

// The tune CRC of a file's bytes, by the program's own routine.
uint32_t tune_crc_of(const std::string& bytes);

// CRC of catalogue entry i (read from its text).
uint32_t catalogue_crc(int index);
// A CRC that no catalogue entry has (distinct for distinct n).
uint32_t unknown_crc(uint32_t n);
// "%08lx" of a CRC.
std::string crc_text(uint32_t crc);

// The release history in the compact form the program carries (generated
// from catalogue/data/history.txt.gz at build time by tools/embed_history.cpp,
// or made in memory from a parsed history). Nothing of it is decoded at
// start: the fixed arrays are read where they lie, and a file's record is
// inflated from its block of BlockFiles when it is asked for.
//
// Files are numbered in pack order: by the path of their newest place, then
// their first release, so that the versions of one tune lie side by side
// and compress together. Fixed arrays: the CRCs and the digests (16 bytes
// each) by file number, and the file numbers in CRC order and in digest
// order, for binary search; and what a file's status is decided on without
// inflating anything: the set of releases that hold it (an index into a
// table of the distinct sets, each a bitmap of SetBytes bytes, bit p of
// byte p / 8 for release position p) and its successor (file number + 1,
// 0 for none), and its header check (history_header_check below), which
// with the tune CRC tells the file from its bytes without a digest. Each
// block is
// one zlib stream of the records of its files, each record:
//   u32 size, u8 fate, u16 first update, u16 last update,
//   u32 successor (file number + 1, 0 for none), u32 reason (+1, 0 none),
//   u8 header length, the header image,
//   u8 place count, per place: u8 first and u8 last release position,
//   u16 path length, the path
// (integers little-endian). The reasons are a table of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HistoryData;

constexpr uint32_t HistoryBlockFiles = 64;

struct HistoryImage {
    uint32_t release_count = 0;
    const uint16_t* releases = nullptr;  // release numbers, ascending
    uint32_t file_count = 0;
    const uint32_t* crcs = nullptr;
    const uint32_t* crc_order = nullptr;
    const unsigned char* digests = nullptr;
    const uint32_t* digest_order = nullptr;
    const uint16_t* release_set = nullptr;  // by file number
    const unsigned char* sets = nullptr;    // set_bytes() each
    const uint32_t* successors = nullptr;   // by file number
    uint32_t block_count = 0;
    const uint32_t* block_at = nullptr;  // block_count + 1 offsets into packed
    const unsigned char* packed = nullptr;
    uint32_t reason_count = 0;
    const uint32_t* reason_at = nullptr;  // reason_count + 1 offsets into reason_text
    const char* reason_text = nullptr;
    const uint32_t* header_checks = nullptr;  // by file number

    uint32_t set_bytes() const { return (release_count + 7) / 8; }
    bool holds(uint32_t file, uint32_t position) const {
        return position < release_count &&
               (sets[size_t(release_set[file]) * set_bytes() + position / 8] >> (position % 8) & 1) != 0;
    }
};

// What the tune CRC leaves out of a file: zlib crc32 of its header image
// (bytes 0 to the data offset, the byte at it included), continued over
// the file's size as four bytes, little-endian. Together with the tune CRC
// it covers every byte of the file.
uint32_t history_header_check(const unsigned char* image, size_t image_size, uint32_t file_size);

// A history packed in memory; image() views it.
struct PackedHistory {
    std::vector<uint16_t> releases;
    std::vector<uint32_t> crcs;
    std::vector<uint32_t> crc_order;
    std::vector<unsigned char> digests;
    std::vector<uint32_t> digest_order;
    std::vector<uint16_t> release_set;
    std::vector<unsigned char> sets;
    std::vector<uint32_t> successors;
    std::vector<uint32_t> block_at;
    std::vector<unsigned char> packed;
    std::vector<uint32_t> reason_at;
    std::string reason_text;
    std::vector<uint32_t> header_checks;
    HistoryImage image() const;
};

// False, with *error, when the history does not fit the packed form (more
// than 255 releases, more than 65,535 distinct sets of releases, a path
// longer than 65,535 bytes).
bool pack_history(const HistoryData& data, PackedHistory* out, std::string* error);

// The facts of the PSID/RSID tune header that identification, the tune CRC
// and the catalogue generator read. Offsets count from the start of the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// The magic: four bytes at offset 0.
constexpr uint32_t TUNE_MAGIC_SIZE = 4;
inline constexpr const char* PSID_MAGIC = "PSID";
inline constexpr const char* RSID_MAGIC = "RSID";

// Byte 7, the low byte of the big-endian data offset, names the data offset.
constexpr uint32_t TUNE_OFFSET_BYTE_AT = 7;
constexpr unsigned char OFFSET_BYTE_124 = 0x7C;  // data at 124 (PSID and RSID)
constexpr unsigned char OFFSET_BYTE_118 = 0x76;  // data at 118 (PSID only)
constexpr uint32_t DATA_OFFSET_124 = 124;
constexpr uint32_t DATA_OFFSET_118 = 118;

// Bytes 8 and 9: the load address, big-endian. Zero means that the first
// two bytes of the data hold it (little-endian), as RSID tunes always do.
constexpr uint32_t LOAD_ADDRESS_AT = 8;
constexpr uint32_t LOAD_ADDRESS_IN_DATA_SIZE = 2;

// The tune CRC covers the header bytes 8..21, then the data from one byte
// after the data offset to the end of the file.
constexpr uint32_t CRC_HEADER_AT = 8;
constexpr uint32_t CRC_HEADER_SIZE = 14;

// Title, author and released: Latin-1 texts of 32 bytes, ending at the
// first zero byte.
constexpr uint32_t TUNE_TITLE_AT = 22;
constexpr uint32_t TUNE_AUTHOR_AT = 54;
constexpr uint32_t TUNE_RELEASED_AT = 86;
constexpr uint32_t TUNE_TEXT_FIELD_SIZE = 32;

// The data offset given by byte 7 (needs 8 bytes).
inline uint32_t tune_data_offset(const unsigned char* image) {
    return image[TUNE_OFFSET_BYTE_AT] == OFFSET_BYTE_118 ? DATA_OFFSET_118 : DATA_OFFSET_124;
}

// The fewest bytes a tune with this header can have: the header up to its
// data offset, the load address when the header leaves it to the data, and
// one byte of data (needs 10 bytes).
inline uint32_t tune_smallest_size(const unsigned char* image) {
    bool load_in_data = image[LOAD_ADDRESS_AT] == 0 && image[LOAD_ADDRESS_AT + 1] == 0;
    return tune_data_offset(image) + (load_in_data ? LOAD_ADDRESS_IN_DATA_SIZE : 0) + 1;
}

// The data-offset bytes identification accepts: PSID 0x7C or 0x76, RSID 0x7C.
inline bool tune_offset_byte_accepted(bool psid, unsigned char offset_byte) {
    return offset_byte == OFFSET_BYTE_124 || (psid && offset_byte == OFFSET_BYTE_118);
}

// PSID or RSID magic with an accepted data-offset byte. Needs size >= 8.
inline bool has_tune_magic(const unsigned char* image, uint32_t size) {
    if (!image || size <= TUNE_OFFSET_BYTE_AT) return false;
    bool psid = memcmp(image, PSID_MAGIC, TUNE_MAGIC_SIZE) == 0;
    if (!psid && memcmp(image, RSID_MAGIC, TUNE_MAGIC_SIZE) != 0) return false;
    return tune_offset_byte_accepted(psid, image[TUNE_OFFSET_BYTE_AT]);
}

// The header image the release history keeps of a tune: bytes 0 to the data
// offset, the byte at it included (fewer when the file is shorter).
inline std::string tune_header_image(const unsigned char* image, uint32_t size) {
    if (!image || size <= TUNE_OFFSET_BYTE_AT) return std::string();
    uint32_t end = tune_data_offset(image) + 1;
    return std::string(reinterpret_cast<const char*>(image), end < size ? end : size);
}

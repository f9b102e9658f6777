// LHA archives (.lha and .lzh, and LArc's .lzs and PMarc's .pma, which
// share its headers) read through lhasa: header levels 0 to 3 as the
// archivers of every machine wrote them, members in archive order, one pass.
//
// Compiled only when TIDY_HAVE_LHASA is 1: without it these archives are
// read through libarchive (archive_route.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True when this build reads LHA archives through lhasa.
bool lha_available();

// More members than this end the walk, as for the other readers.
constexpr uint32_t LHA_MAX_MEMBERS = 200000;

// The CRC-16 every LHA member's data is stored with (polynomial 0xA001,
// reflected, starting at 0), continued from crc over the bytes.
uint16_t lha_crc16(uint16_t crc, const unsigned char* bytes, size_t size);

// A member's name from its raw header as the program shows it: its folder
// (level 1-3 extension 0x02, 0xFF between levels) and file name (the level
// 0/1 name field or extension 0x01) as stored, or their UTF-16 forms
// (extensions 0x45 and 0x44) where the archiver added them; "\" between
// levels made "/" where os_type names an archiver of DOS, Windows or the
// X68000; a leading "/" or "./" dropped; stored bytes made UTF-8: kept when
// they are valid UTF-8, else read as code page 437 for DOS and Windows,
// escaped for the X68000 (Shift_JIS), as Latin-1 for the rest. False when
// the header holds no name it can find.
bool lha_raw_member_name(const unsigned char* raw, size_t size, std::string* name);

// The code page of member names whose archive does not say how they are
// encoded. One name is too short to tell; the names of one archive are
// judged together, among the code pages its maker could have used, and the
// page whose reading looks most like names people write wins (code page 437
// when nothing tells the pages apart).
//
// Code pages are numbered as Windows numbers them: 437, 850, 852, 866 (DOS),
// 932 (Shift_JIS), 20866 (KOI8-R), 28591 (ISO 8859-1, Latin-1).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr unsigned CODE_PAGE_US = 437;
constexpr unsigned CODE_PAGE_LATIN_DOS = 850;
constexpr unsigned CODE_PAGE_CENTRAL_EUROPE_DOS = 852;
constexpr unsigned CODE_PAGE_CYRILLIC_DOS = 866;
constexpr unsigned CODE_PAGE_JAPANESE = 932;
constexpr unsigned CODE_PAGE_KOI8_R = 20866;
constexpr unsigned CODE_PAGE_LATIN1 = 28591;

// Who wrote the names: archivers of DOS and Windows write the OEM code page
// of the machine; others (Unix, Amiga) the character set of theirs.
enum class NameMaker { DosOrWindows, Other };

// The pages a maker could have written names in, the likeliest first (ties
// go to the earlier page). Code page 437 is always first.
const std::vector<unsigned>& name_code_pages(NameMaker maker);

// The page of pages that reads every one of names (raw bytes) and reads them
// best; CODE_PAGE_US when names is empty or no page reads them all.
unsigned detect_name_code_page(const std::vector<std::string>& names, const std::vector<unsigned>& pages);

// The bytes read in the code page, as UTF-8. False when the page cannot
// read them (a broken double-byte sequence, a page this system lacks).
bool code_page_name(unsigned page, const unsigned char* bytes, size_t size, std::string* utf8);

// The bytes as a name: valid UTF-8 kept; else read in the page; else each
// byte of a sequence the page cannot read kept as its escape ("%XX").
std::string undeclared_name(unsigned page, const unsigned char* bytes, size_t size);

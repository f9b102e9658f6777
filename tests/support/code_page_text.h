// Text written in a code page, for names as archivers of other machines
// stored them.
#pragma once

#include <string>

// The UTF-8 text in the code page (name_code_page.h numbers), by the page's
// own reading of every one- and two-byte sequence (the system's tables
// where the page is the system's). A character the page lacks fails the
// calling test.
std::string in_code_page(unsigned page, const std::string& utf8);

// The text of TidyInfo.cfg in UTF-8, whatever form an editor saved it in.
#pragma once

#include <string>

// The bytes of a configuration file as UTF-8 text: a UTF-8 byte-order mark
// is dropped; UTF-16 with its mark (either byte order) is converted; text
// that is not valid UTF-8 is taken as a legacy code page (the system's ANSI
// code page on Windows, Latin-1 elsewhere). Valid UTF-8 stays as it is.
std::string config_text(const std::string& bytes);

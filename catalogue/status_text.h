// A tune file's status against the catalogue's release, in words: for the
// scan log of a deep scan, the list of outdated files and the summary.
#pragma once

#include <string>

#include "catalogue/release_history.h"

// "current", "outdated header", "old rip", "withdrawn", "unknown".
const char* status_word(HistoryStatus status);

// The fields named by a HeaderField set, "title, author, clock".
std::string header_field_names(unsigned fields);

// What the header says against what the release's header says, for each of
// the fields that differ of PSID/RSID version, clock, SID model of each
// chip, second and third SID address and BASIC flag: "clock PAL (release
// 74: NTSC), SID model 6581 (release 74: 8580)"; the title, author and
// released texts with their release's text. Empty when none differs.
// Headers are images from byte 0 (release_history.h).
std::string header_truth(const std::string& own, const std::string& release_header, int release);

// "update 50", "one of the updates 41 to 42" (a step of the history no
// script of which names the file), "an update".
std::string update_words(int first, int last);

// One line for a tune file that is not the release's own file, as the scan
// log and the list of outdated files say it: "outdated header (author,
// clock): ...", "old rip, replaced in update 50 (reason)", "withdrawn in
// update 62 (reason)". own: the file's header image.
std::string status_line(const HistoryVerdict& verdict, const std::string& own, int release);

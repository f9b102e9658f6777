// Undo: the last filing run of the start folder taken back from its journal.
#pragma once

#include <string>

// Puts every file the run moved back under its old path, never replacing
// anything, and removes the folders it made when they are empty. False,
// after saying what could not be undone, when anything stayed (the run
// then fails).
// Lines written without the size and checksum of their file are checked
// with older_line_check (the scan layer's journal_tune_mismatch): the reason
// the file at a path is not the tune of a CRC, or nullptr.
using OlderLineCheck = const char* (*)(const std::string& path, const std::string& crc);
// *took_back, when given, tells whether any file was moved back (a header
// laid back moves none, and changes no list).
bool undo_last_run(OlderLineCheck older_line_check, bool* took_back = nullptr);

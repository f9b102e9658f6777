// Short calls into the walk, the readers and filing for unit tests: each
// hands its tune to the run's own action, as the program does.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "actions/collection_walk.h"
#include "actions/scan_log.h"
#include "actions/tune_action.h"
#include "catalogue/catalogue.h"
#include "archives/archive_kinds.h"
#include "naming/rename.h"
#include "run/tune_buffer.h"
#include "scan/archive_members.h"
#include "scan/plain_file.h"
#include "scan/tune.h"

// The buffer the calls below read into, as a walk's own would be.
inline TuneBuffer TestBuffer;

// The archive row a name ends in; the test's name always has one.
inline const ArchiveName& archive_row(const char* name) { return *archive_name_of(name); }

// size bytes held in TestBuffer, found as `name` (in an archive
// keeping archive_extension when that is given), through identification and
// the mode's action.
inline void identify_image(uint32_t size, const char* name, const char* archive_extension = nullptr) {
    Tune tune;
    tune.bytes = TestBuffer.heap_block;
    tune.size = size;
    tune.path = name;
    if (archive_extension) tune.archive = &archive_row(archive_extension);
    TuneAction action(TestBuffer);
    action.take(tune);
}

inline void scan_archive_file(const char* name) {
    TuneAction action(TestBuffer);
    scan_archive(name, archive_row(name), TestBuffer, action);
}
inline void scan_zip_archive(const char* name) { scan_archive_file(name); }
inline void scan_rar_archive(const char* name) { scan_archive_file(name); }
inline void scan_gz_file(const char* name) { scan_archive_file(name); }

inline void read_plain_file(const char* name) {
    TuneAction action(TestBuffer);
    read_plain_file(name, TestBuffer, action);
}

// The walk of the current folder as a run makes it.
inline void scan_folder(const char*) {
    TuneAction action(TestBuffer);
    walk_collection(TestBuffer, action);
}

// Files the tune of the catalogue whose CRC text is given, found as
// file_name, as identification would hand it on.
inline int rename_image(const char* crc_text, const char* file_name, const char* archive_extension = nullptr) {
    Tune tune;
    tune.path = file_name;
    if (archive_extension) tune.archive = &archive_row(archive_extension);
    tune.crc = static_cast<uint32_t>(std::strtoul(std::string(crc_text, 8).c_str(), nullptr, 16));
    tune.entry = find_entry_by_crc_text(crc_text);
    return rename_image(tune);
}

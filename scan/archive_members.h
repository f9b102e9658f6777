// Tunes inside archives: every format through one member policy.
#pragma once

#include <cstdint>

#include "archives/archive_status.h"
#include "archives/member_source.h"
#include "run/tune_buffer.h"
#include "scan/tune.h"

// Reads the archive file `name` as the kind its name ends in. In the
// reading modes every candidate member is read into `buffer` and handed to `handler` as a tune
// under the archive's name. In the rename modes the archive stands for one
// tune: it is handed on, keeping its extension when renamed, when it holds
// exactly one candidate and no program file, and it is closed before that.
// A gzip file is its one member, handed on in every mode. One pass over the
// members: a solid archive is decoded once.
void scan_archive(const char* name, const ArchiveName& archive, TuneBuffer& buffer, TuneHandler& handler);

// The console message and the Tidy_ZIP line of a ZIP reader's failure.
void report_zip_error(const char* archive_name, const ArchiveError& error);
// The second line of that message: what the user should do.
const char* zip_error_advice(const ArchiveError& error);
void report_refused_archive(int count, const char* name, bool emulator_distribution);

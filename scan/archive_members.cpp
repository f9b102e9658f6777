// The member policy, once for every archive format.
//
// One pass over the source's members counts the candidates (members whose
// names match ExtensionList, directories and empty files passed over first)
// and notes a program file (".exe"), the mark of an emulator distribution.
// In the reading modes every candidate is identified as the pass reaches
// it. In the rename modes only the first candidate is read, into the image
// buffer, and identified once the pass has ended and the archive is closed,
// if the archive holds no other candidate and no program file. A member
// listed above the identification size gate is never unpacked. A member
// whose bytes fail their check is never identified: one message names the
// archive, the member and the damage.
#include <cstdio>
#include <memory>
#include <string>

#include "archives/archive_kinds.h"
#include "archives/archive_route.h"
#include "archives/libarchive_reader.h"
#include "archives/member_name.h"
#include "archives/member_source.h"
#include "archives/rar_volumes.h"
#include "config/sort_config.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_mode.h"
#include "run/run_options.h"
#include "run/run_outcome.h"
#include "run/run_totals.h"
#include "run/texts.h"
#include "scan/archive_members.h"
#include "archives/lha_reader.h"
#include "scan/identify.h"

namespace {

constexpr const char* RAR_UNPACK_ERROR = "unrar: error unpacking";
// Advice texts, the second line of every error message, by the failure's grade.
constexpr const char* ADVICE_FILE_SYSTEM = "Your filesystem seems to be corrupt, please check it";
constexpr const char* ADVICE_CORRUPT = "The zipfile seems to be corrupt, please check it";
constexpr const char* ADVICE_UNSUPPORTED = "The format of this zipfile is not supported, please recompress it";
// A gzip file's content above this is passed over in silence.
constexpr uint32_t LARGEST_GZ_CONTENT = 65535;

// Folders, links, empty files and members whose CRC-32 is that of nothing.
bool passed_over(const SourceMember& m) {
    return !m.is_file || (m.size_known && m.size == 0) || (m.crc_known && m.crc == 0);
}

bool beyond_limits(ArchiveStatus status) { return status == ArchiveStatus::TooLarge || status == ArchiveStatus::NoMemory; }

void log_zip_step(const char* archive_name, const ArchiveError& error) {
    if (error.step[0] == '\0') return;
    if (FILE* log = open_output_file(ZipErrorLogName, "a")) {
        fprintf(log, "Error in zipfile %s: %s\n", archive_name, error.step);
        close_output_file(log, ZipErrorLogName);
    }
}

// Why a member was not taken, in a few words, and whether that is damage
// (an error of the run).
struct MemberFailure {
    std::string why;
    bool damaged = false;
};

// The one message of a member that could not be read.
void report_member_failure(const char* archive, ArchiveKind kind, const SourceMember& m, const MemberSource& source,
                           ArchiveStatus status, MemberFailure* failure) {
    const ArchiveError& e = source.error();
    const std::string name = shown_member_name(m.name);
    if (status == ArchiveStatus::Encrypted) {
        report_problem("Encrypted member %s in %s, passed over\n", name.c_str(), archive);
        failure->why = "encrypted";
        return;
    }
    Totals.errors++;
    const std::string why = e.detail[0] ? std::string(e.step) + ": " + e.detail : std::string(e.step);
    failure->why = why.empty() ? "could not be read" : why;
    failure->damaged = true;
    if (status == ArchiveStatus::MissingVolume)
        report_problem("Member %s in %s cannot be read: %s ... skipping\n", name.c_str(), archive, e.detail);
    else if (status == ArchiveStatus::Corrupt)
        report_problem("Damaged member %s in %s (%s) ... skipping\n", name.c_str(), archive, why.c_str());
    else if (status == ArchiveStatus::Unsupported)
        report_problem("Unsupported member %s in %s (%s) ... skipping\n", name.c_str(), archive, why.c_str());
    else
        report_problem("Error reading member %s in %s (%s) ... skipping\n", name.c_str(), archive, why.c_str());
    // The error logs of our own readers keep a line as well.
    if (kind == ArchiveKind::Zip && source.own_reader()) log_zip_step(archive, e);
    if (kind == ArchiveKind::Rar && source.own_reader() && status == ArchiveStatus::Corrupt) {
        if (FILE* log = open_output_file(RarErrorLogName, "a")) {
            fprintf(log, "%s %s\n", RAR_UNPACK_ERROR, archive);
            close_output_file(log, RarErrorLogName);
        }
    }
}

// The archive could not be opened.
void report_open_failure(const char* name, ArchiveKind kind, const MemberSource& source, ArchiveStatus status) {
    const ArchiveError& e = source.error();
    // An archive that could not be opened or read at all was not looked at
    // (a gzip file that is not there is passed over in silence below).
    if (status == ArchiveStatus::IoError && kind != ArchiveKind::Gz) run_outcome().fail("an archive could not be read");
    if (kind == ArchiveKind::Gz) {
        if (status != ArchiveStatus::NotArchive) return;  // cannot be opened at all: passed over in silence
        report_problem("%s is not a GZ file\n", name);
        Totals.errors++;
        return;
    }
    if (status == ArchiveStatus::Encrypted) {
        report_problem("Encrypted headers in %s, passed over\n", name);
        return;
    }
    Totals.errors++;
    // Beyond the limits, or a 7z header packed in a way the look before the
    // library cannot unpack.
    if (status == ArchiveStatus::TooLarge || (status == ArchiveStatus::Unsupported && kind == ArchiveKind::SevenZip)) {
        report_problem("%s is refused: %s\n", name, e.detail);
        return;
    }
    if (kind == ArchiveKind::Zip && source.own_reader()) report_zip_error(name, e);
    report_problem("%s is not a %s file\n", name, archive_kind_word(kind));
}

// The walk ended before its end: what is said depends on how far it got.
void report_walk_failure(const char* name, ArchiveKind kind, const MemberSource& source, ArchiveStatus status,
                         int members, bool member_reported) {
    // A member's failure was counted with it; encrypted headers are passed over.
    if (!member_reported && !(status == ArchiveStatus::Encrypted && members == 0)) Totals.errors++;
    if (kind == ArchiveKind::Zip && source.own_reader()) {
        report_zip_error(name, source.error());
        return;
    }
    const ArchiveError& e = source.error();
    if (status == ArchiveStatus::MissingVolume || (kind == ArchiveKind::Rar && std::strcmp(e.step, "Opening volume") == 0))
        report_problem("%s cannot be read on: %s ... skipping\n", name, e.detail);
    else if (status == ArchiveStatus::Encrypted && members == 0)
        report_problem("Encrypted headers in %s, passed over\n", name);
    else if (kind == ArchiveKind::Lha && status == ArchiveStatus::Corrupt && source.own_reader())
        // The LHA reader tells damage from the end and from a file that is
        // no LHA archive (refused when opened): it says where.
        report_problem("Damaged %s archive %s (%s: %s) ... skipping\n", archive_kind_word(kind), name, e.step, e.detail);
    else if (members == 0 && !beyond_limits(status))
        report_problem("%s is not a %s file\n", name, archive_kind_word(kind));
    else if (beyond_limits(status))
        report_problem("Too many members in %s ... skipping\n", name);
    else if (!member_reported)
        report_problem("Error reading %s ... skipping\n", name);
}

// Reads the current member into the image buffer and points the tune at
// it. Gives the size to identify (the listed size of a member too large to
// be a tune, which is then never unpacked, with no bytes), or false when
// the member failed (reported).
bool take_member(MemberSource& source, const SourceMember& m, const char* archive, ArchiveKind kind, TuneBuffer& buffer,
                 Tune* tune, MemberFailure* failure) {
    tune->bytes = nullptr;
    tune->crc = 0;
    tune->entry = -1;
    uint32_t* size = &tune->size;
    if (m.size_known && m.size > MAX_IMAGE_SIZE) {
        *size = m.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(m.size);
        return true;
    }
    // Without a listed size, one byte past the gate is enough to refuse it.
    const uint32_t capacity = m.size_known ? static_cast<uint32_t>(m.size) : MAX_IMAGE_SIZE + 1;
    if (!buffer.ensure(capacity)) {  // reported by the buffer
        failure->why = "no memory";
        return false;
    }
    const ArchiveStatus status = source.read(buffer.heap_block, capacity, size);
    tune->bytes = buffer.heap_block;
    if (status == ArchiveStatus::Ok) return true;
    if (!m.size_known && status == ArchiveStatus::TooLarge) {
        *size = capacity;  // refused by its size
        return true;
    }
    report_member_failure(archive, kind, m, source, status, failure);
    return false;
}

// Tells the handler of a member that could not be read.
void member_not_taken(const Tune& archive, const SourceMember& m, const MemberFailure& failure, TuneHandler& handler) {
    Tune failed = archive;
    failed.member = m.name.c_str();
    failed.size = m.size_known && m.size <= UINT32_MAX ? static_cast<uint32_t>(m.size) : 0;
    handler.not_taken(failed, failure.damaged, failure.why.c_str());
}

// A member the walk's list takes for a tune: no folder, link or empty
// file, its name ending in a listed extension. Notes a program file, the
// mark of an emulator distribution.
bool candidate(const SourceMember& m, bool* emulator_distribution) {
    if (passed_over(m)) return false;
    if (Options.mode != Mode::Collect && has_extension(".exe", m.name.c_str())) *emulator_distribution = true;
    return has_extension(ExtensionList.c_str(), m.name.c_str());
}

// Whether the archive's tunes are taken out of it (unpack): an archive of
// several tunes, and one of a single tune with unpackall.
bool takes_out(int count) {
    return Options.unpack && unpacks_archives(Options.mode) && (count > 1 || (count == 1 && Options.unpack_single));
}

// The second pass of an archive whose tunes are taken out: every candidate
// read and handed on to be written to a file of its own. The archive is
// only read. What stays in it (members not known, no tunes, damaged) is
// counted and said.
void take_out_members(const char* name, const ArchiveName& archive, TuneBuffer& buffer, TuneHandler& handler) {
    const ArchiveKind kind = archive.kind;
    std::unique_ptr<MemberSource> source = route_archive(name, kind);
    const ArchiveStatus opened = source->open(name);
    if (opened != ArchiveStatus::Ok) {
        report_open_failure(name, kind, *source, opened);
        return;
    }
    Tune tune;
    tune.path = name;
    tune.archive = &archive;
    tune.taken_out = true;
    int members = 0, known = 0, unknown = 0, damaged = 0;
    const long left_before = Totals.left_in_place;
    bool emulator_distribution = false;
    SourceMember m;
    ArchiveStatus status;
    while ((status = source->next(m)) == ArchiveStatus::Ok) {
        members++;
        if (!candidate(m, &emulator_distribution)) continue;
        MemberFailure failure;
        if (!take_member(*source, m, name, kind, buffer, &tune, &failure)) {
            damaged++;
            member_not_taken(tune, m, failure, handler);
            continue;
        }
        tune.member = m.name.c_str();
        handler.take(tune);
        (tune.entry >= 0 ? known : unknown)++;
    }
    source->close();
    if (status != ArchiveStatus::End) report_walk_failure(name, kind, *source, status, members, damaged > 0);
    std::string left;
    if (unknown + damaged > 0) {
        left = ", " + std::to_string(unknown + damaged) + " left in it (";
        if (unknown > 0) left += std::to_string(unknown) + " not known or no tune" + (damaged > 0 ? ", " : "");
        if (damaged > 0) left += std::to_string(damaged) + " damaged or refused";
        left += ")";
    }
    report_message("%s: %d %s %s%s\n", name, known, known == 1 ? "tune" : "tunes",
                   Options.preview ? "would be taken out" : "taken out", left.c_str());
    // Put away once every tune it was opened for is out of it; the first
    // volume of a set stays with the rest.
    if (status == ArchiveStatus::End && known > 0 && Totals.left_in_place == left_before &&
        (kind != ArchiveKind::Rar || rar_volume(name) != RarVolume::First))
        handler.taken_out_of(name);
}

// Reads the first candidate of an archive into the buffer (a single-tune
// archive, when the first pass read none): true when it was read.
bool take_first_candidate(const char* name, ArchiveKind kind, TuneBuffer& buffer, Tune* tune, std::string* member,
                          TuneHandler& handler) {
    std::unique_ptr<MemberSource> source = route_archive(name, kind);
    const ArchiveStatus opened = source->open(name);
    if (opened != ArchiveStatus::Ok) {
        report_open_failure(name, kind, *source, opened);
        return false;
    }
    bool emulator_distribution = false, held = false;
    SourceMember m;
    while (source->next(m) == ArchiveStatus::Ok) {
        if (!candidate(m, &emulator_distribution)) continue;
        MemberFailure failure;
        held = take_member(*source, m, name, kind, buffer, tune, &failure);
        if (held) *member = m.name;
        else member_not_taken(*tune, m, failure, handler);
        break;
    }
    source->close();
    return held;
}

}  // namespace

const char* zip_error_advice(const ArchiveError& error) {
    if (error.status == ArchiveStatus::IoError) return ADVICE_FILE_SYSTEM;
    if (error.status == ArchiveStatus::Unsupported) return ADVICE_UNSUPPORTED;
    return ADVICE_CORRUPT;
}

void report_zip_error(const char* archive_name, const ArchiveError& error) {
    if (error.step[0] == '\0') return;  // nothing to report beyond the failure itself
    report_problem("Error in zipfile %s\n%s\n", archive_name, zip_error_advice(error));
    log_zip_step(archive_name, error);
}

void report_refused_archive(int count, const char* name, bool emulator_distribution) {
    if (in_reading_mode()) return;
    if (emulator_distribution && count >= 1) report_problem("Please don't rename emulator distros ... skipping %s\n", name);
    if (count > 1) report_problem("Multiple ROMS found in %s ... skipping\n", name);
}

void scan_archive(const char* name, const ArchiveName& archive, TuneBuffer& buffer, TuneHandler& handler) {
    const ArchiveKind kind = archive.kind;
    if (read_only_by_libarchive(kind) && !la_available()) {
        report_problem("%s: this build does not read %s archives\n", name, archive_kind_word(kind));
        Totals.errors++;
        return;
    }
    // A later volume of a RAR set is read with the set's first volume.
    Tune whole;  // the archive itself, for what is said of it
    whole.path = name;
    whole.archive = &archive;
    const RarVolume volume = kind == ArchiveKind::Rar ? rar_volume(name) : RarVolume::None;
    if (volume == RarVolume::Later) {
        handler.not_taken(whole, false, "read with the first volume of its set");
        return;
    }
    std::unique_ptr<MemberSource> source = route_archive(name, kind);
    const ArchiveStatus opened = source->open(name);
    if (opened != ArchiveStatus::Ok) {
        report_open_failure(name, kind, *source, opened);
        if (opened == ArchiveStatus::Encrypted && kind != ArchiveKind::Gz) handler.not_taken(whole, false, "encrypted");
        return;
    }
    // A gzip file is one member, identified in every mode without the tests
    // of a many-member archive.
    const bool single = kind == ArchiveKind::Gz;
    const bool reading = in_reading_mode() || single;
    // Taking tunes out, the first pass only counts; the second reads.
    const bool unpacking = Options.unpack && unpacks_archives(Options.mode) && !single;
    int count = 0, members = 0;
    bool emulator_distribution = false, member_reported = false;
    // Every tune of this archive, handed on as its members are read; in the
    // rename modes the first candidate waits in the image buffer.
    Tune tune;
    tune.path = name;
    tune.archive = &archive;
    tune.taken_out = single && takes_out(1);
    const long left_before = Totals.left_in_place;
    bool held = false;
    std::string held_member;
    SourceMember m;
    ArchiveStatus status;
    while ((status = source->next(m)) == ArchiveStatus::Ok) {
        members++;
        if (single) {
            if (m.size > LARGEST_GZ_CONTENT) break;
        } else if (!candidate(m, &emulator_distribution)) {
            continue;
        }
        count++;
        MemberFailure failure;
        bool taken = false;
        if (reading) {
            taken = take_member(*source, m, name, kind, buffer, &tune, &failure);
            if (taken) {
                tune.member = m.name.c_str();
                handler.take(tune);
            } else {
                member_reported = true;
            }
        } else if (count == 1 && !unpacking) {
            held = taken = take_member(*source, m, name, kind, buffer, &tune, &failure);
            member_reported = !held;
            if (held) held_member = m.name;
        }
        if (!taken && (reading || (count == 1 && !unpacking))) member_not_taken(whole, m, failure, handler);
    }
    source->close();
    if (single) {
        // Its one tune taken out: the gzip file is put away too.
        if (tune.taken_out && tune.entry >= 0 && Totals.left_in_place == left_before) handler.taken_out_of(name);
        return;
    }
    if (status != ArchiveStatus::End) {
        // The count is not known in full: nothing is renamed.
        report_walk_failure(name, kind, *source, status, members, member_reported);
        if (status == ArchiveStatus::Encrypted && members == 0) handler.not_taken(whole, false, "encrypted");
        return;
    }
    if (count == 0) handler.not_taken(whole, false, "no tunes");
    if (!reading && takes_out(count)) {
        take_out_members(name, archive, buffer, handler);
        return;
    }
    if (Options.mode != Mode::Collect && (count > 1 || emulator_distribution)) {
        if (!reading && count > 1) Totals.packs_passed_over++;
        report_refused_archive(count, name, emulator_distribution);
        if (!in_reading_mode() && count > 0)
            handler.not_taken(whole, false, emulator_distribution ? "emulator distribution" : "several tunes");
        return;
    }
    if (reading) return;
    // Renaming the first volume alone would part it from the rest of its set.
    if (volume == RarVolume::First && count == 1) {
        report_problem("%s is the first volume of a set: not renamed ... skipping\n", name);
        handler.not_taken(whole, false, "first volume of a set");
        return;
    }
    if (count == 0) {
        // Quiet keeps the RAR form of this message even out of the message log.
        if (kind != ArchiveKind::Rar || !Options.quiet) report_message("NO %s %s found in %s\n", SystemTitle, ItemWord, name);
        return;
    }
    // The archive is closed: it may now be renamed or moved.
    if (unpacking) held = take_first_candidate(name, kind, buffer, &tune, &held_member, handler);
    if (held) {
        tune.member = held_member.c_str();
        handler.take(tune);
    }
}

// Tunes inside archives read through libarchive: 7z and tar (with or without
// gzip, bzip2 or xz) always, ZIP and RAR archives when our own readers leave
// them alone (ZIP64, ZIP methods beyond stored and deflate, RAR 2.9 to 5).
//
// Their members take part exactly as ZIP members do: one counting pass (in
// the reading modes it also identifies every candidate), the refusals of
// archives holding several candidates or a program file, and in the rename
// modes a second pass that reads the one candidate and closes the archive
// before it is renamed or moved, keeping the archive's own extension. A
// member listed above the identification size gate is never unpacked.
#include <cctype>
#include <cstring>

#include "archives/libarchive_reader.h"
#include "config/sort_config.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/texts.h"
#include "scan/archive_members.h"
#include "scan/identify.h"

namespace {

// Names that only libarchive reads, longest forms first; the extension an
// archive keeps when renamed is the form its name ends in.
struct OnlyLibarchiveName {
    const char* extension;
    LaFormat format;
};
const OnlyLibarchiveName OnlyLibarchiveNames[] = {
    {".tar.gz", LaFormat::Tar}, {".tar.bz2", LaFormat::Tar}, {".tar.xz", LaFormat::Tar},
    {".tgz", LaFormat::Tar},    {".tbz2", LaFormat::Tar},    {".txz", LaFormat::Tar},
    {".tar", LaFormat::Tar},    {".7z", LaFormat::SevenZip},
};

const char* format_word(LaFormat format) {
    switch (format) {
    case LaFormat::Zip: return "ZIP";
    case LaFormat::Rar: return "RAR";
    case LaFormat::SevenZip: return "7z";
    case LaFormat::Tar: return "TAR";
    }
    return "";
}

bool ends_with_any_case(const char* name, const char* tail) {
    const size_t n = std::strlen(name), t = std::strlen(tail);
    if (t > n) return false;
    for (size_t i = 0; i < t; i++)
        if (std::tolower(static_cast<unsigned char>(name[n - t + i])) != std::tolower(static_cast<unsigned char>(tail[i])))
            return false;
    return true;
}

// Folders, links and empty files.
bool passed_over(const LaMember& m) { return !m.is_file || (m.size_known && m.size == 0); }

bool is_candidate(const LaMember& m) { return has_extension(ExtensionList.c_str(), m.name); }

// Beyond the walk's bounds, or beyond the memory it may take.
bool beyond_limits(ArchiveStatus status) {
    return status == ArchiveStatus::TooLarge || status == ArchiveStatus::NoMemory;
}

void report_walk_failure(ArchiveStatus status, const char* name) {
    if (beyond_limits(status))
        report_problem("Too many members in %s ... skipping\n", name);
    else
        report_problem("Error reading %s ... skipping\n", name);
}

void close_archive(LaArchive** archive) {
    la_close(*archive);
    *archive = nullptr;
}

// Identifies the current member; false when reading it failed (and was
// reported). With close_first the archive is closed
// (and *archive cleared) before identification, so that the archive file is
// no longer open when it is renamed or moved.
bool identify_member(const LaMember& m, const char* archive_name, LaArchive** archive, bool close_first) {
    if (m.encrypted) {
        report_problem("Encrypted member %s in %s, passed over\n", m.name, archive_name);
        return true;
    }
    // Too large to be a tune: identification refuses it by its listed size,
    // and nothing is unpacked.
    if (m.size_known && m.size > MAX_IMAGE_SIZE) {
        if (close_first) close_archive(archive);
        ImageFromArchive = true;
        identify_image(m.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(m.size), archive_name);
        ImageFromArchive = false;
        return true;
    }
    // Without a listed size, one byte past the gate is enough to refuse it.
    const uint32_t capacity = m.size_known ? static_cast<uint32_t>(m.size) : MAX_IMAGE_SIZE + 1;
    if (!ensure_image_buffer(capacity)) return true;  // already reported by ensure_image_buffer
    uint32_t got = 0;
    const ArchiveStatus r = la_read(*archive, ImageBuffer.heap_block, capacity, &got);
    if (r == ArchiveStatus::Encrypted) {
        report_problem("Encrypted member %s in %s, passed over\n", m.name, archive_name);
        return true;
    }
    const bool unlisted_too_long = !m.size_known && beyond_limits(r);
    if ((r != ArchiveStatus::Ok && !unlisted_too_long) || (m.size_known && got != m.size)) {
        report_problem("Error reading %s ... skipping\n", archive_name);
        return false;
    }
    if (close_first) close_archive(archive);
    ImageFromArchive = true;
    identify_image(got, archive_name);
    ImageFromArchive = false;
    return true;
}

}  // namespace

bool libarchive_only_name(const char* name, LaFormat* format, const char** extension) {
    for (const OnlyLibarchiveName& n : OnlyLibarchiveNames) {
        if (!ends_with_any_case(name, n.extension)) continue;
        *format = n.format;
        *extension = n.extension;
        return true;
    }
    return false;
}

void scan_libarchive_archive(const char* name, LaFormat format, const char* extension) {
    std::strncpy(ArchiveExtension, extension, sizeof ArchiveExtension - 1);
    ArchiveExtension[sizeof ArchiveExtension - 1] = 0;
    if (!la_available()) {
        report_problem("%s: this build does not read %s archives\n", name, format_word(format));
        return;
    }

    LaArchive* archive = nullptr;
    ArchiveStatus code = la_open(name, format, &archive);
    if (code != ArchiveStatus::Ok) {
        la_close(archive);
        if (code == ArchiveStatus::Encrypted)
            report_problem("Encrypted headers in %s, passed over\n", name);
        else
            report_problem("%s is not a %s file\n", name, format_word(format));
        return;
    }
    const bool reading = in_reading_mode();
    int count = 0;
    int members = 0;
    bool read_failed = false;  // reported already: the walk's end is not reported again
    bool emulator_distribution = false;
    LaMember m;
    while ((code = la_next(archive, &m)) == ArchiveStatus::Ok) {
        members++;
        if (passed_over(m)) continue;
        if (!Options.collect && has_extension(".exe", m.name)) emulator_distribution = true;
        if (!is_candidate(m)) continue;
        if (reading && !identify_member(m, name, &archive, false)) read_failed = true;
        count++;
    }
    la_close(archive);
    if (code != ArchiveStatus::End) {
        // Not one member could be read: the archive is as good as unreadable.
        if (code == ArchiveStatus::Encrypted && members == 0)
            report_problem("Encrypted headers in %s, passed over\n", name);
        else if (members == 0 && !beyond_limits(code))
            report_problem("%s is not a %s file\n", name, format_word(format));
        else if (!read_failed || beyond_limits(code))
            report_walk_failure(code, name);
        // The count is not known in full: nothing is renamed.
        return;
    }

    if (!Options.collect && (count > 1 || emulator_distribution)) {
        report_refused_archive(count, name, emulator_distribution);
        return;
    }
    if (reading) return;

    // Rename modes: read the one candidate again under the counting pass's
    // filter, closing the archive before it is filed.
    bool found = false;
    if (la_open(name, format, &archive) == ArchiveStatus::Ok) {
        while (la_next(archive, &m) == ArchiveStatus::Ok) {
            if (passed_over(m) || !is_candidate(m)) continue;
            found = true;
            identify_member(m, name, &archive, true);
            break;
        }
    }
    if (!found) report_message("NO %s %s found in %s\n", SystemTitle, ItemWord, name);
    la_close(archive);
}

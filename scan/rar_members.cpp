// Tunes inside RAR archives.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archives/libarchive_reader.h"
#include "archives/rar_reader.h"
#include "config/sort_config.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/texts.h"
#include "scan/archive_members.h"
#include "scan/identify.h"

namespace {

constexpr const char* RAR_ERROR_LOG = "Tidy_RAR";
constexpr const char* UNPACK_ERROR = "unrar: error unpacking";

bool is_candidate(const RarMember* m) { return has_extension(ExtensionList.c_str(), m->name); }

// Empty members and members with a zero CRC (folders, empty files) are
// passed over in both passes, so the rename pass reads the member that the
// counting pass counted.
bool is_empty(const RarMember* m) { return m->unpacked_size == 0 || m->file_crc == 0; }

// Unpack versions our reader handles (13 to 20, and 29); stored members need none.
constexpr uint8_t NEWEST_OWN_UNPACK_VERSION = 20;
constexpr uint8_t OWN_UNPACK_VERSION_29 = 29;
constexpr uint8_t METHOD_STORED = '0';

}  // namespace

bool rar_needs_other_reader(const RarMember* list) {
    for (const RarMember* m = list; m; m = m->next)
        if (m->method != METHOD_STORED && m->unpack_version > NEWEST_OWN_UNPACK_VERSION &&
            m->unpack_version != OWN_UNPACK_VERSION_29)
            return true;
    return false;
}

void scan_rar_archive(const char* name) {
    std::strcpy(ArchiveExtension, ".rar");
    RarMember* list = nullptr;
    RarArchive* archive = rar_new();
    const ArchiveStatus listed = archive ? rar_list(archive, name, &list) : ArchiveStatus::NoMemory;
    rar_delete(archive);
    // RAR 2.9 to 5 (and any archive our reader cannot list) are read through
    // libarchive, which says "is not a RAR file" when it cannot read it either.
    if (la_available() && (listed != ArchiveStatus::Ok || rar_needs_other_reader(list))) {
        rar_free_list(list);
        scan_libarchive_archive(name, LaFormat::Rar, ".rar");
        return;
    }
    if (listed != ArchiveStatus::Ok || !list) {
        rar_free_list(list);
        report_message("%s is not a RAR file\n", name);
        return;
    }
    const bool moveit = Options.collect != 0;
    const bool reading = in_reading_mode();

    int count = 0;
    bool emulator = false;
    for (RarMember* m = list; m; m = m->next) {
        if (is_empty(m)) continue;
        if (!moveit && has_extension(".exe", m->name)) emulator = true;
        if (!is_candidate(m)) continue;
        if (reading) identify_rar_member(m->name, m->unpacked_size, name);
        ++count;
    }

    if (!moveit && (count > 1 || emulator)) {
        report_refused_archive(count, name, emulator);
    } else if (!reading) {
        RarMember* m = list;
        while (m && (is_empty(m) || !is_candidate(m))) m = m->next;
        if (m)
            identify_rar_member(m->name, m->unpacked_size, name);
        else if (!Options.quiet)
            report_message("NO %s %s found in %s\n", SystemTitle, ItemWord, name);
    }
    rar_free_list(list);
}

void identify_rar_member(const char* member_name, uint32_t listed_size, const char* archive_name) {
    // Above the identification gate the member cannot be a tune: it is not
    // unpacked, and identification refuses it by its size alone.
    if (listed_size > MAX_IMAGE_SIZE) {
        ImageFromArchive = true;
        identify_image(listed_size, archive_name);
        ImageFromArchive = false;
        return;
    }

    unsigned char* data = nullptr;
    uint32_t produced = 0;
    RarArchive* archive = rar_new();
    const ArchiveStatus status =
        archive ? rar_extract(archive, archive_name, member_name, &data, &produced, MAX_IMAGE_SIZE)
                : ArchiveStatus::NoMemory;
    // The reader's own words on a member it refuses or finds damaged.
    std::string detail = archive && status != ArchiveStatus::Ok ? rar_error(archive).detail : "";
    rar_delete(archive);
    if (status == ArchiveStatus::Encrypted) {
        report_message("Encrypted member %s in %s, passed over\n", member_name, archive_name);
        ImageFromArchive = false;
        return;
    }
    if (status != ArchiveStatus::Ok) {
        report_message("Error reading %s ... skipping\n", archive_name);
        const bool by_version = detail.empty() || detail == "unpack version not decoded";
        if (status == ArchiveStatus::Unsupported && by_version)
            report_message("Cannot process RAR3 format for %s\n", member_name);
        else if (status == ArchiveStatus::Unsupported)
            report_message("Cannot process RAR3 format for %s (%s)\n", member_name, detail.c_str());
        else if (!detail.empty())
            report_message("Cannot unpack %s: %s\n", member_name, detail.c_str());
        ImageFromArchive = false;
        return;
    }
    if (produced != listed_size) log_rar_error(UNPACK_ERROR, archive_name);

    ensure_image_buffer(listed_size);
    if (!ImageBuffer.heap_block) {
        std::free(data);
        return;
    }
    // The block may hold fewer bytes than listed (a short member, or an
    // earlier member of the same name): copy what it holds, zero the rest.
    const uint32_t copied = std::min(listed_size, produced);
    std::memcpy(ImageBuffer.heap_block, data, copied);
    std::memset(ImageBuffer.heap_block + copied, 0, listed_size - copied);
    std::free(data);

    ImageFromArchive = true;
    identify_image(listed_size, archive_name);
    ImageFromArchive = false;
}

void log_rar_error(const char* message, const char* archive_name) {
    FILE* log = open_output_file(RAR_ERROR_LOG, "a");
    if (!log) return;
    std::fprintf(log, "%s %s\n", message, archive_name);
    report_message("%s %s\n", message, archive_name);
    close_output_file(log, RAR_ERROR_LOG);
}

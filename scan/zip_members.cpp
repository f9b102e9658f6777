// Tunes inside ZIP archives.
//
// In the reading modes every candidate member is identified under the
// archive's name. In the rename modes the archive stands for one tune: it is
// renamed as a whole when it holds exactly one candidate and no program
// file, and the archive is closed before it is renamed or moved.
#include <cstring>

#include "archives/libarchive_reader.h"
#include "archives/zip_probe.h"
#include "archives/zip_reader.h"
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

constexpr const char* ZIP_ERROR_LOG = "Tidy_ZIP";
// Advice texts, the second line of every error message, by the failure's grade.
constexpr const char* ADVICE_FILE_SYSTEM = "Your filesystem seems to be corrupt, please check it";
constexpr const char* ADVICE_CORRUPT = "The zipfile seems to be corrupt, please check it";
constexpr const char* ADVICE_UNSUPPORTED = "The format of this zipfile is not supported, please recompress it";

}  // namespace

const char* zip_error_advice(const ArchiveError& error) {
    if (error.status == ArchiveStatus::IoError) return ADVICE_FILE_SYSTEM;
    if (error.status == ArchiveStatus::Unsupported) return ADVICE_UNSUPPORTED;
    return ADVICE_CORRUPT;
}

void report_zip_error(const char* archive_name, const ArchiveError& error) {
    if (error.step[0] == '\0') return;  // nothing to report beyond the failure itself
    report_problem("Error in zipfile %s\n%s\n", archive_name, zip_error_advice(error));
    log_zip_error(archive_name, error);
}

void log_zip_error(const char* archive_name, const ArchiveError& error) {
    if (error.step[0] == '\0') return;
    if (FILE* log = open_output_file(ZIP_ERROR_LOG, "a")) {
        fprintf(log, "Error in zipfile %s: %s\n", archive_name, error.step);
        close_output_file(log, ZIP_ERROR_LOG);
    }
}

// Directories and empty files: no name, or the CRC of nothing.
static bool passed_over(const ZipEntry* entry) { return entry->name_length == 0 || entry->crc32 == 0; }

void identify_zip_member(ZipEntry* entry, const char* archive_name, ZipArchive** archive, bool close_first) {
    // Copied now: the entry belongs to the archive, which may be closed below.
    const uint32_t size = entry->uncompressed_size;

    // A member too large to be a tune is not inflated (nor its declared size
    // allocated): identification refuses it by its size alone.
    if (size > MAX_IMAGE_SIZE) {
        if (close_first) {
            zip_close(*archive);
            *archive = nullptr;
        }
        ImageFromArchive = true;
        identify_image(size, archive_name);
        ImageFromArchive = false;
        return;
    }

    ensure_image_buffer(size);
    if (!ImageBuffer.heap_block) return;  // already reported by ensure_image_buffer
    ImageFromArchive = true;
    const ArchiveStatus status = zip_read(*archive, entry, ImageBuffer.heap_block);
    if (status == ArchiveStatus::Encrypted) {
        report_problem("Encrypted member %s in %s, passed over\n", entry->name, archive_name);
        ImageFromArchive = false;
        return;
    }
    if (status != ArchiveStatus::Ok) {
        report_zip_error(archive_name, zip_error(*archive));
        report_problem("Error reading %s ... skipping\n", archive_name);
        ImageFromArchive = false;
        return;
    }
    if (close_first) {
        zip_close(*archive);
        *archive = nullptr;
    }
    identify_image(size, archive_name);
    ImageFromArchive = false;
}

void scan_zip_archive(const char* name) {
    strcpy(ArchiveExtension, ".zip");
    // ZIP64 and methods beyond stored and deflate are read through libarchive.
    if (la_available() && zip_needs_other_reader(name)) {
        scan_libarchive_archive(name, LaFormat::Zip, ".zip");
        return;
    }

    ZipArchive* archive = nullptr;
    if (zip_open(name, &archive) != ArchiveStatus::Ok) {
        if (archive) report_zip_error(name, zip_error(archive));
        zip_close(archive);
        report_problem("%s is not a ZIP file\n", name);
        return;
    }
    const bool reading = in_reading_mode();
    int count = 0;
    bool emulator_distribution = false;
    ZipEntry* entry = nullptr;
    ArchiveStatus status;
    while ((status = zip_next(archive, &entry)) == ArchiveStatus::Ok) {
        if (passed_over(entry)) continue;
        if (!Options.collect && has_extension(".exe", entry->name)) emulator_distribution = true;
        if (!has_extension(ExtensionList.c_str(), entry->name)) continue;
        if (reading) identify_zip_member(entry, name, &archive, false);
        count++;
    }
    if (status != ArchiveStatus::End) report_zip_error(name, zip_error(archive));
    zip_close(archive);

    if (!Options.collect && (count > 1 || emulator_distribution)) {
        report_refused_archive(count, name, emulator_distribution);
        return;
    }
    if (reading) return;

    // Rename modes: read the one candidate again, closing the archive before
    // it is filed. The counting pass's filter applies here too, so the
    // member read is the one that was counted.
    bool found = false;
    if (zip_open(name, &archive) == ArchiveStatus::Ok) {
        while ((status = zip_next(archive, &entry)) == ArchiveStatus::Ok) {
            if (passed_over(entry) || !has_extension(ExtensionList.c_str(), entry->name)) continue;
            found = true;
            identify_zip_member(entry, name, &archive, true);
            break;
        }
        if (archive && status != ArchiveStatus::Ok && status != ArchiveStatus::End)
            report_zip_error(name, zip_error(archive));
    } else if (archive) {
        report_zip_error(name, zip_error(archive));
        zip_close(archive);
        archive = nullptr;
    }
    if (!found) report_message("NO %s %s found in %s\n", SystemTitle, ItemWord, name);
    if (archive) zip_close(archive);
}

// Taking a tune out of its archive. The member's own name decides nothing
// of where its bytes land: the file is named by the catalogue and its
// extension is the one of the walk's list that the member's name ends in
// (the one that made it a candidate), in lower case. The archive is only
// read.
#include "naming/unpacked_member.h"

#include <cstdio>
#include <string>

#include "catalogue/catalogue.h"
#include "config/sort_config.h"
#include "naming/move_journal.h"
#include "naming/rename.h"
#include "naming/target_name.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_outcome.h"
#include "run/run_totals.h"
#include "run/text_case.h"

namespace {

// The member's extension when the walk's list has it, else ".sid".
std::string member_extension(const char* member) {
    if (!member) return ".sid";
    std::string ext = lower_case_copy(file_extension(member));
    if (ext.size() < 2 || ext[0] != '.' || !has_extension(ExtensionList.c_str(), member)) return ".sid";
    return ext;
}

// How many numbered names of one tune are tried beside its archive.
constexpr int MOST_NUMBERED_NAMES = 10000;

// The first name of the tune's that nothing holds: its catalogue name, then
// "NAME (2).sid", "NAME (3).sid" ... (numbered before the extension, which
// the filing keeps). Empty when all are taken.
std::string free_name(int entry, const char* member) {
    std::string stem = catalogue_name(entry);
    build_target_name(stem);
    const std::string ext = member_extension(member);
    std::string name = fit_name_length(safe_made_name(stem + ext));
    for (int n = 2; filing_name_taken(name); n++) {
        if (n > MOST_NUMBERED_NAMES) return std::string();
        name = fit_name_length(safe_made_name(stem + " (" + std::to_string(n) + ")" + ext));
    }
    return name;
}

// Writes bytes to a new file at path: under a name of the run's own first,
// on disk, then given its name where nothing lies.
FsError write_new_file(const std::string& path, const unsigned char* bytes, uint32_t size) {
    std::string own;
    FILE* file = create_run_file(path, &own);
    if (!file) return last_fs_error();
    if (size > 0) fwrite(bytes, 1, size, file);
    return put_new_in_place(file, own, path);
}

void cannot_take_out(const Tune& tune, const std::string& why) {
    Totals.left_in_place++;
    run_outcome().fail("a tune could not be taken out of its archive");
    report_problem("Cannot take %s out of %s: %s, left in it\n", tune.member ? tune.member : "the tune", tune.path,
                   why.c_str());
}

}  // namespace

bool unpack_member(const Tune& tune, const FiledVersion* version) {
    const std::string name = free_name(tune.entry, tune.member);
    if (name.empty()) {
        cannot_take_out(tune, "every numbered name of it is taken");
        return false;
    }
    char crc[CRC_TEXT_LENGTH + 1];
    snprintf(crc, sizeof crc, "%08lx", static_cast<unsigned long>(tune.crc));
    const HeldContent held{tune.bytes, tune.size};
    if (!journal_change(crc, tune.path, name, JOURNAL_UNPACKED, &held)) {
        cannot_take_out(tune, "its journal line could not be written");
        return false;
    }
    if (!Options.preview) {
        const FsError e = write_new_file(name, tune.bytes, tune.size);
        if (e != FsError::None) {
            journal_change(crc, tune.path, name, JOURNAL_LEFT + std::string(fs_error_text(e)), &held);
            cannot_take_out(tune, fs_error_text(e));
            return false;
        }
    }
    note_made_file(name);
    Tune plain;
    plain.bytes = tune.bytes;
    plain.size = tune.size;
    plain.path = name.c_str();
    plain.crc = tune.crc;
    plain.entry = tune.entry;
    rename_image(plain, version);
    return true;
}

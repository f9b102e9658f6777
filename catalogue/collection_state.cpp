// What the collection held at the end of the last run.
//
// State file TidyPSID.db, beside the program, raw bytes:
//   offset 0  "TIDY"
//   offset 4  system number, 32-bit big-endian 29 (only the last byte is read)
//   offset 8  one 32-bit big-endian CRC per held entry, in catalogue order
// The file's length gives the number of CRCs; a short tail is ignored.
// CRCs that the catalogue in use does not know follow the others: they are
// kept from run to run, so a tune held under another catalogue (a newer or
// an older release) is remembered when that catalogue is used again.
//
// Have-list PSIDHave.txt, in the start folder: a header line beginning with
// a blank, an empty line, then one catalogue name per line in catalogue
// order. It is read only when no usable state file is there (or with nodb),
// or when it is newer than the state file (a run that could not save the
// state file): then both are read.
//
// Filing record TidyPSID.db.log, beside the state file, in the state file's
// format: the tunes a run held for the first time, appended as it goes.
#include "catalogue/collection_state.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_options.h"
#include "run/texts.h"
#include "run/run_state.h"

constexpr char STATE_MAGIC[4] = {'T', 'I', 'D', 'Y'};
constexpr unsigned char STATE_SYSTEM_NUMBER = 29;
constexpr size_t STATE_HEADER_SIZE = 8;
// Have-list lines are read in pieces of at most this many characters.
constexpr int HAVE_LINE_PIECE = 199;

static std::string filing_record_name() { return state_file_name() + ".log"; }

static std::string have_list_name() { return output_file_name("Have"); }

static uint32_t read_be32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
}

static std::vector<uint32_t> UnknownCrcs;
static std::unordered_set<uint32_t> UnknownSeen;

const std::vector<uint32_t>& unknown_state_crcs() { return UnknownCrcs; }

void clear_unknown_state_crcs() {
    UnknownCrcs.clear();
    UnknownSeen.clear();
}

int read_state_stream(FILE* file) {
    unsigned char header[STATE_HEADER_SIZE];
    if (fread(header, 1, 4, file) != 4 || memcmp(header, STATE_MAGIC, 4) != 0) return 0;
    if (fread(header + 4, 1, 4, file) != 4 || header[7] != STATE_SYSTEM_NUMBER) return 0;

    // Written in catalogue order, so each CRC is found at or just after the
    // previous one; anything out of order falls back to a search from 0.
    int resume = 0;
    unsigned char record[4];
    while (fread(record, 1, 4, file) == 4) {
        uint32_t crc = read_be32(record);
        int entry = find_entry_by_crc_from(crc, resume);
        if (entry < 0) entry = find_entry_by_crc_from(crc, 0);
        if (entry >= 0) {
            HaveCounts[entry] = 1;
            resume = entry;
        } else {
            resume = 0;
            if (UnknownSeen.insert(crc).second) UnknownCrcs.push_back(crc);
        }
    }
    return 1;
}

int read_state_file() {
    std::string name = state_file_name();
    if (Options.nodb) {
        report_message("NODB specified, ignoring %s\n", name.c_str());
        return 0;
    }
    FILE* file = open_output_file(name.c_str(), "rb");
    if (!file) {
        if (!Options.mode_export) {
            std::string folder = state_folder();
            if (folder.empty())
                report_problem("Unable to open %s: no folder of your own to keep it in\n", name.c_str());
            else
                report_message("Unable to open %s\n", display_path(folder + name).c_str());
        }
        return 0;
    }
    int ok = read_state_stream(file);
    fclose(file);
    return ok;
}

namespace {

// The entries of each name of the catalogue in use, ascending (names are
// distinct in the supplied data, but the lookup keeps the forward-search
// contract anyway): an open-addressing hash table of each name's first
// entry, and for every entry the next one of the same name.
class EntriesByName {
public:
    EntriesByName() {
        size_t slots = 1;
        while (slots < 2 * static_cast<size_t>(CatalogueSize)) slots <<= 1;
        first_.assign(slots, -1);
        next_.assign(static_cast<size_t>(CatalogueSize), -1);
        // Backwards, each entry put in front of the later ones of its name.
        for (int i = CatalogueSize - 1; i >= 0; i--) {
            const char* name = catalogue_name(i);
            int32_t& slot = first_[slot_of(name, strlen(name))];
            if (slot >= 0) next_[static_cast<size_t>(i)] = slot;
            slot = i;
        }
    }

    // The first entry at or after `from` with this name, or -1.
    int find(std::string_view name, int from) const {
        for (int entry = first_[slot_of(name.data(), name.size())]; entry >= 0; entry = next_[static_cast<size_t>(entry)])
            if (entry >= from) return entry;
        return -1;
    }

private:
    // The slot holding the name's first entry, or the empty slot for it.
    size_t slot_of(const char* name, size_t length) const {
        uint32_t hash = 2166136261u;  // FNV-1a
        for (size_t i = 0; i < length; i++) hash = (hash ^ static_cast<unsigned char>(name[i])) * 16777619u;
        size_t mask = first_.size() - 1;
        for (size_t k = hash & mask;; k = (k + 1) & mask) {
            int32_t entry = first_[k];
            if (entry < 0) return k;
            const char* other = catalogue_name(entry);
            if (strncmp(other, name, length) == 0 && other[length] == '\0') return k;
        }
    }

    std::vector<int32_t> first_, next_;
};

// Made for the catalogue in use when a name is first looked up in the
// table, and kept while that catalogue is in use.
const EntriesByName& entries_by_name() {
    static std::unique_ptr<EntriesByName> table;
    static unsigned made_for = 0;
    if (!table || made_for != catalogue_generation()) {
        table.reset(new EntriesByName());
        made_for = catalogue_generation();
    }
    return *table;
}

}  // namespace

// Entries looked at one by one after the last one found, before the table.
constexpr int HaveListLookAhead = 256;

void read_have_list(FILE* file) {
    int resume = 0;
    char line[HAVE_LINE_PIECE + 1];
    while (fgets(line, sizeof line, file)) {
        size_t len = strlen(line);  // a NUL inside the line ends it here
        unsigned char first = static_cast<unsigned char>(line[0]);
        if (first <= ' ' || first >= 127) continue;
        if (len <= 2) continue;
        if (line[len - 1] == '\n') line[--len] = 0;
        if (len > 0 && line[len - 1] == '\r') line[--len] = 0;

        // The first entry at or after the resume position with this name:
        // the list is written in catalogue order, so it is most often a
        // few entries on; else the table finds it.
        int entry = -1;
        for (int i = resume; i < CatalogueSize && i < resume + HaveListLookAhead; i++) {
            const char* name = catalogue_name(i);
            if (name[0] == line[0] && strncmp(name, line, len) == 0 && name[len] == '\0') {
                entry = i;
                break;
            }
        }
        if (entry < 0) entry = entries_by_name().find(std::string_view(line, len), resume);
        if (entry < 0) continue;
        HaveCounts[entry] = 1;
        resume = entry;
    }
}

// Reads the filing record of an earlier run that did not save its state.
static void fold_in_filing_record() {
    if (Options.nodb) return;
    std::string name = filing_record_name();
    if (path_kind(output_file_path(name.c_str())) == 0) return;
    FILE* file = open_output_file(name.c_str(), "rb");
    if (!file) return;
    if (read_state_stream(file) && !Options.mode_export)
        report_message("Found %s of a run that did not finish, its tunes are added\n", name.c_str());
    fclose(file);
}

static bool read_have_list_file() {
    FILE* have = open_output_file(have_list_name().c_str(), "r");
    if (!have) return false;
    read_have_list(have);
    fclose(have);
    return true;
}

int load_collection_state() {
    init_catalogue();
    clear_unknown_state_crcs();
    if (read_state_file()) {
        // A have-list written after the state file was last saved holds
        // what a run could not put in the state file: it is read as well.
        int64_t state_time = 0, have_time = 0;
        std::string have_path = output_file_path(have_list_name().c_str());
        if (path_kind(output_file_path(state_file_name().c_str()), &state_time) == 1 &&
            path_kind(have_path, &have_time) == 1 && have_time > state_time) {
            if (!Options.mode_export)
                report_message("%s is newer than %s.db, reading both\n", display_path(have_path).c_str(), ProgramName);
            read_have_list_file();
        } else if (!Options.mode_export) {
            report_message("Found %s.db, Ignoring %s\n", ProgramName, have_list_name().c_str());
        }
    } else {
        read_have_list_file();
    }
    fold_in_filing_record();
    return 1;
}

static FILE* FilingRecord = nullptr;
static bool filing_record_tried = false;

void record_filed_tune(uint32_t crc) {
    if (Options.nodb) return;
    if (!FilingRecord) {
        if (filing_record_tried) return;
        filing_record_tried = true;
        FilingRecord = open_output_file(filing_record_name().c_str(), "ab");
        if (!FilingRecord) {
            report_problem("Could not write %s: %s\n", filing_record_name().c_str(), fs_error_text(last_fs_error()));
            return;
        }
        long length = ftell(FilingRecord);
        if (length == 0) write_state_header(FilingRecord);
        // A record cut short by a kill is filled up, so that the ones
        // after it are read at their places.
        for (; length > 0 && length % 4 != 0; length++) fputc(0, FilingRecord);
    }
    write_state_crc(FilingRecord, crc);
    // On disk at once: a run killed after this tune still has it recorded.
    fflush(FilingRecord);
    if (!output_file_ok(FilingRecord, filing_record_name().c_str())) {
        fclose(FilingRecord);
        FilingRecord = nullptr;
    }
}

void close_filing_record() {
    if (FilingRecord) close_output_file(FilingRecord, filing_record_name().c_str());
    FilingRecord = nullptr;
    filing_record_tried = false;
}

void clear_filing_record() {
    close_filing_record();
    std::string path = output_file_path(filing_record_name().c_str());
    if (path_kind(path) == 1) remove_file(path);
}

void write_state_header(FILE* file) {
    fwrite(STATE_MAGIC, 1, 4, file);
    const unsigned char number[4] = {0, 0, 0, STATE_SYSTEM_NUMBER};
    fwrite(number, 1, 4, file);
}

void write_state_crc(FILE* file, uint32_t crc) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                    static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    fwrite(bytes, 1, 4, file);
}

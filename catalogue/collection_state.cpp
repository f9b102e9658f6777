// The collection's records: the state file, its filing record, the places
// file and the have-list, read at start-up and written at the end of a
// filing run.
//
// State file TidyPSID.db (format in state_file.h): the held entries in
// catalogue order, then the CRCs that the catalogue in use does not know:
// they are kept from run to run, so a tune held under another catalogue (a
// newer or an older release) is remembered when that catalogue is used
// again.
//
// Have-list PSIDHave.txt, in the start folder: a header line beginning with
// a blank, an empty line, then one catalogue name per line in catalogue
// order. It is read only when no usable state file is there (or with nodb),
// or when it is newer than the state file (a run that could not save the
// state file): then both are read.
//
// Filing record TidyPSID.db.log, beside the state file, in the state file's
// format: the tunes a run held for the first time, appended as it goes.
//
// A record that cannot be read whole is never dropped: it is said, kept
// aside as "<name>.damaged-<n>", and what could be read of it is kept.
#include "catalogue/collection_state.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/collection_places.h"
#include "catalogue/tune_status.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_options.h"
#include "run/run_outcome.h"
#include "run/run_state.h"
#include "run/texts.h"
#include "run/program_folders.h"
#include "run/record_trust.h"

// Have-list lines are read in pieces of at most this many characters.
constexpr int HAVE_LINE_PIECE = 199;
// The line of a have-list in the fallback folder that names its start folder.
constexpr const char* HAVE_OWNER_PREFIX = " Start folder: ";

static std::string have_list_name() { return std::string(HaveListName) + ".txt"; }

static std::string path_in(const std::string& folder, const std::string& name) {
    return folder_with_separator(folder) + name;
}

// The runs that walk hold the locks of the start folder and the record
// folders; only they change a record at start-up.
static bool run_holds_locks() { return keeps_damaged_records_aside(Options.mode, Options.preview); }

static std::vector<uint32_t> UnknownCrcs;
static std::unordered_set<uint32_t> UnknownSeen;

const std::vector<uint32_t>& unknown_state_crcs() { return UnknownCrcs; }

void clear_unknown_state_crcs() {
    UnknownCrcs.clear();
    UnknownSeen.clear();
}

// Marks the entries of these CRCs as held. Written in catalogue order, so
// each CRC is found at or just after the previous one; anything out of
// order falls back to a search from 0. CRCs the catalogue does not know
// are kept when keep_unknown is set. The CRCs kept are added to kept, in
// file order.
static void mark_held(const std::vector<uint32_t>& crcs, bool keep_unknown, int& resume,
                      std::vector<uint32_t>& kept) {
    for (uint32_t crc : crcs) {
        int entry = find_entry_by_crc_from(crc, resume);
        if (entry < 0) entry = find_entry_by_crc_from(crc, 0);
        if (entry >= 0) {
            if (HaveCounts[entry] == 0) HaveCounts[entry] = 1;
            resume = entry;
            kept.push_back(crc);
        } else {
            resume = 0;
            if (!keep_unknown) continue;
            // An old rip of a tune of the catalogue's release is that tune
            // held; its own CRC is kept all the same.
            int now = held_entry_of_crc(crc);
            if (now >= 0 && HaveCounts[now] == 0) HaveCounts[now] = 1;
            kept.push_back(crc);
            if (UnknownSeen.insert(crc).second) UnknownCrcs.push_back(crc);
        }
    }
}

// What reading a state file or filing record through found.
struct StateRead {
    bool whole = false;         // read to its end, every record whole
    std::string fault;          // why not
    std::vector<uint32_t> kept; // the CRCs taken from it, in file order
    size_t left_out = 0;        // values in it that are no CRC of the catalogue
};

// Reads a stream piece by piece, marking what it holds as it goes: only the
// CRCs taken are held, never the file. A file that has no header of the
// state file is not known to hold CRCs at all: only those the catalogue
// knows are taken from it.
static StateRead read_state_through(FILE* file) {
    StateRead out;
    StateReader reader;
    std::vector<uint32_t> records, unknown;
    std::vector<unsigned char> buf(size_t(1) << 16);
    int resume = 0;
    size_t n;
    bool more = true;
    // The CRCs of a file with a checksum that the catalogue does not know
    // are kept only once the checksum says they are what was written.
    auto take = [&]() {
        size_t before = out.kept.size();
        if (reader.sealed()) {
            for (uint32_t crc : records)
                if (find_entry_by_crc_from(crc, resume) < 0 && find_entry_by_crc_from(crc, 0) < 0) unknown.push_back(crc);
        }
        mark_held(records, reader.header_ok() && !reader.sealed(), resume, out.kept);
        out.left_out += records.size() - (out.kept.size() - before);
        records.clear();
    };
    while (more && (n = fread(buf.data(), 1, buf.size(), file)) > 0) {
        more = reader.take(buf.data(), n, records);
        take();
    }
    if (more) reader.finish(records);
    take();
    out.fault = reader.fault();
    if (more && ferror(file))
        out.fault = std::string("it could not be read to its end: ") + fs_error_text(note_stream_error());
    out.whole = out.fault.empty();
    if (out.whole && !unknown.empty()) {
        mark_held(unknown, true, resume, out.kept);
        out.left_out -= unknown.size();
    }
    return out;
}

int read_state_stream(FILE* file) { return read_state_through(file).whole; }

static FsError move_aside(const std::string& path, std::string& aside) { return keep_aside(path, &aside); }

static std::string tunes_text(size_t n) { return std::to_string(n) + (n == 1 ? " tune" : " tunes"); }

// A state file or filing record that could not be read whole: said, kept
// aside, and what was read of it put back in its place, so that nothing read
// is lost whatever this run becomes.
static void keep_damaged_record(const std::string& folder, const std::string& name, const std::string& fault,
                                const std::vector<uint32_t>& kept, size_t left_out) {
    std::string path = path_in(folder, name);
    // Said on standard error, and the run fails: the record was not what
    // the program wrote.
    run_outcome().fail("a record was not as written");
    std::string read = tunes_text(kept.size()) + " read from it";
    if (left_out > 0) read += ", " + std::to_string(left_out) + " unknown values in it left out";
    if (!run_holds_locks()) {
        report_problem("%s is damaged (%s): %s\n", display_path(path).c_str(), fault.c_str(), read.c_str());
        return;
    }
    std::string aside;
    FsError error = move_aside(path, aside);
    if (error != FsError::None) {
        report_problem("%s is damaged (%s) and cannot be kept aside: %s; %s\n", display_path(path).c_str(),
                       fault.c_str(), fs_error_text(error), read.c_str());
        return;
    }
    report_problem("%s is damaged (%s): kept as %s, %s\n", display_path(path).c_str(), fault.c_str(),
                   display_path(aside).c_str(), read.c_str());
    // A state file is written again once everything is read (see
    // load_collection_state); a filing record holds just what was read of it.
    if (name == StateFileName) return;
    OutputFile back;
    if (!back.open(folder, name, false)) return;
    write_state_header(back.file);
    for (uint32_t crc : kept) write_state_crc(back.file, crc);
    back.commit();
}

// What reading a record found.
enum class RecordRead { None, Whole, Damaged };

// Reads the state file or filing record `name` in `folder`.
static RecordRead read_record(const std::string& folder, const std::string& name) {
    std::string path = path_in(folder, name);
    int kind = path_kind(path);
    if (kind == 0 || !safe_to_read(path)) return RecordRead::None;
    FILE* file = kind == 1 ? open_file(path, "rb") : nullptr;
    if (!file) {
        if (kind != 1) passed_over(path);
        else report_problem("Cannot read %s: %s\n", display_path(path).c_str(), fs_error_text(last_fs_error()));
        return RecordRead::None;
    }
    StateRead got = read_state_through(file);
    fclose(file);
    if (got.whole) return RecordRead::Whole;
    keep_damaged_record(folder, name, got.fault, got.kept, got.left_out);
    return RecordRead::Damaged;
}

// The folders whose records are read, the state folder first: a portable
// copy also reads the per-user folder, and the folder beside it when it
// keeps its state elsewhere. Folders that are not there are given too.
static std::vector<std::string> read_folders() {
    bool portable = portable_copy();
    std::vector<std::string> folders;
    // A folder that other users can change is neither read nor touched.
    auto add = [&](const std::string& folder) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end() &&
            safe_to_read(folder))
            folders.push_back(folder);
    };
    add(state_folder(!portable));
    if (portable) {
        add(program_folder);
        add(user_state_folder(false));
    }
    // A per-user folder that is there but passed over is said to be.
    if (user_state_folder(false).empty()) safe_to_read(user_state_folder_path());
    return folders;
}

std::vector<std::string> record_folders() {
    std::vector<std::string> folders;
    for (const std::string& folder : read_folders()) {
        std::string bare = folder;
        if (bare.size() > 1 && bare.back() == PathSeparator) bare.pop_back();
        if (path_kind(bare) == 3) folders.push_back(folder);
    }
    return folders;
}

void remove_leftovers() {
    std::vector<std::string> lists = {have_list_name(), std::string(MissListName) + ".txt",
                                      std::string(DupesAllListName) + ".txt", std::string(OldListName) + ".txt",
                                      ReportTsvName, ReportJsonName};
    remove_unfinished_outputs(start_folder, lists);
    std::vector<std::string> all = lists;
    for (const char* name : {StateFileName, FilingRecordName, PlacesFileName}) all.push_back(name);
    for (const std::string& folder : record_folders()) remove_unfinished_outputs(folder, all);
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

// The start folder as a have-list names it: as the system writes it,
// without a separator at its end (the root folder keeps its one).
static std::string start_place() {
    std::string place = display_path(start_folder);
    while (place.size() > 1 && place.back() == PathSeparator) place.pop_back();
    return place;
}

// The start folder a have-list of the fallback folder names, or empty.
static std::string have_list_owner(FILE* file) {
    char line[HAVE_LINE_PIECE + 1];
    const size_t prefix = strlen(HAVE_OWNER_PREFIX);
    // It stands among the header lines, before the first empty line.
    for (int k = 0; k < 3 && fgets(line, sizeof line, file); k++) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty()) break;
        if (text.compare(0, prefix, HAVE_OWNER_PREFIX) == 0) return text.substr(prefix);
    }
    return std::string();
}

static bool read_have_list_at(const std::string& path) {
    FILE* have = open_file(path, "r");
    if (!have) return false;
    read_have_list(have);
    fclose(have);
    return true;
}

// The have-list of the start folder; else the one in the fallback folder,
// only when it names this start folder.
static void read_have_list_file() {
    std::string own = path_in(start_folder, have_list_name());
    int kind = path_kind(own);
    if (kind == 1 && read_have_list_at(own)) return;
    if (kind > 1) passed_over(own);
    std::string fallback = fallback_folder(false);
    if (fallback.empty()) return;
    std::string path = fallback + have_list_name();
    if (path_kind(path) != 1) return;
    FILE* have = open_file(path, "r");
    if (!have) return;
    std::string owner = have_list_owner(have);
    if (owner != start_place()) {
        if (owner.empty())
            report_problem("%s names no start folder, not read\n", display_path(path).c_str());
        else
            report_problem("%s is the list of %s, not read\n", display_path(path).c_str(), owner.c_str());
        fclose(have);
        return;
    }
    rewind(have);
    report_problem("Using default log: %s\n", display_path(path).c_str());
    read_have_list(have);
    fclose(have);
}

// The runs that write the places file again at their end: only they keep
// the places read; the others read the file through to find a fault.
static bool run_writes_places() {
    return writes_lists(Options.mode) && !Options.preview;
}

static void read_places(const std::string& folder) {
    std::string path = path_in(folder, PlacesFileName);
    if (path_kind(path) != 1 || !safe_to_read(path)) return;
    FILE* file = open_file(path, "rb");
    if (!file) return;
    std::string fault;
    bool kept_open = false;
    bool whole = add_places_from(file, run_writes_places(), &fault, &kept_open);
    if (!kept_open) fclose(file);
    if (whole) return;
    // Only duplicates are counted from it; it is rewritten at the next save.
    run_outcome().fail("the state file could not be read whole");
    std::string aside;
    if (run_holds_locks() && move_aside(path, aside) == FsError::None)
        report_problem("%s is damaged (%s): kept as %s\n", display_path(path).c_str(), fault.c_str(),
                       display_path(aside).c_str());
    else
        report_problem("%s is damaged (%s)\n", display_path(path).c_str(), fault.c_str());
}

// A state file that was not read because other users can change it is not
// replaced either: it may be the collector's own, to be put right by hand.
static bool state_file_replaceable(const std::string& folder) {
    std::string path = path_in(folder, StateFileName);
    if (folder.empty() || safe_to_read(path)) return true;
    run_outcome().fail("the state file is not safe to replace");
    report_problem("Could not write %s: other users can change it, it is kept as it is\n", display_path(path).c_str());
    return false;
}

// The state file of every held entry, then the CRCs the catalogue does not
// know. True when it was put in place.
static bool write_state_file(const std::string& folder) {
    OutputFile state;
    if (!state.open(folder, StateFileName, false)) return false;
    StateWriter writer(state.file);
    for (int i = 0; i < CatalogueSize; i++)
        if (HaveCounts[i] != 0) writer.add(CatalogueCrcs[i]);
    for (uint32_t crc : unknown_state_crcs()) writer.add(crc);
    writer.finish();
    return state.commit();
}

int load_collection_state() {
    init_catalogue();
    clear_unknown_state_crcs();
    clear_places();
    const std::string name = StateFileName;
    const std::vector<std::string> folders = read_folders();
    std::vector<std::string> read;
    int64_t newest = 0;
    bool damaged = false;
    std::vector<std::string> damaged_folders;
    if (Options.nodb) {
        report_message("NODB specified, ignoring %s\n", name.c_str());
    } else {
        for (const std::string& folder : folders) {
            int64_t time = 0;
            path_kind(path_in(folder, name), &time);
            RecordRead got = read_record(folder, name);
            if (got == RecordRead::None) continue;
            damaged |= got == RecordRead::Damaged;
            if (got == RecordRead::Damaged && run_holds_locks()) damaged_folders.push_back(folder);
            read.push_back(path_in(folder, name));
            newest = std::max(newest, time);
        }
    }
    if (!Options.nodb && read.empty() && !output_is_data(Options.mode)) {
        if (folders.empty())
            report_problem("Unable to open %s: no folder of your own to keep it in\n", name.c_str());
        else
            report_message("Unable to open %s\n", display_path(path_in(folders[0], name)).c_str());
    }
    if (!read.empty()) {
        // A have-list written after the state file was last saved holds
        // what a run could not put in the state file: it is read as well.
        int64_t have_time = 0;
        std::string have_path = path_in(start_folder, have_list_name());
        if (damaged) {
            // What the damaged file lost may still be in the have-list.
            if (!output_is_data(Options.mode))
                report_message("Reading %s as well\n", HaveListName);
            read_have_list_file();
        } else if (path_kind(have_path, &have_time) == 1 && have_time > newest) {
            if (!output_is_data(Options.mode))
                report_message("%s is newer than %s.db, reading both\n", display_path(have_path).c_str(), ProgramName);
            read_have_list_file();
        } else if (!output_is_data(Options.mode)) {
            report_message("Found %s.db, Ignoring %s\n", ProgramName, HaveListName);
        }
        for (size_t k = 1; k < read.size(); k++)
            if (!output_is_data(Options.mode)) report_message("Also read %s: merged\n", display_path(read[k]).c_str());
    } else {
        read_have_list_file();
    }
    if (!Options.nodb) {
        for (const std::string& folder : folders) {
            bool found = read_record(folder, FilingRecordName) != RecordRead::None;
            if (found && !output_is_data(Options.mode))
                report_message("Found %s of a run that did not finish, its tunes are added\n", FilingRecordName);
            read_places(folder);
        }
        // A copy of the program that cannot write beside itself says where it saves.
        if (state_kept_away_from_program() && !folders.empty() && folders[0] != program_folder && run_holds_locks())
            report_message("%s cannot be written: %s is saved in %s\n", display_path(program_folder).c_str(),
                           name.c_str(), display_path(folders[0]).c_str());
    }
    // A damaged state file kept aside is replaced at once by everything
    // read, so that a run that saves no state loses nothing of it either.
    for (const std::string& folder : damaged_folders)
        if (path_kind(path_in(folder, name)) == 0) write_state_file(folder);
    note_remembered_places();
    return 1;
}

bool save_collection_state(const char* have_header, FilingRecord& record) {
    OutputFile have;
    bool have_open = have.open(start_folder, have_list_name(), true);
    if (have_open) {
        report_message("%s", have_header);
        if (have.fell_back) {
            // A list away from its folder names it: no other folder reads it.
            std::string first(have_header);
            if (!first.empty() && first.back() == '\n') first.pop_back();
            fprintf(have.file, " %s%s%s\n\n", first.c_str(), HAVE_OWNER_PREFIX, start_place().c_str());
        } else {
            fprintf(have.file, " %s", have_header);
        }
    }
    if (Options.nodb) report_message("NODB specified, %s was not updated\n", StateFileName);
    if (have_open) {
        for (int i = 0; i < CatalogueSize; i++)
            if (HaveCounts[i] != 0) fprintf(have.file, "%s\n", catalogue_name(i));
        have.commit();
    }
    // The state file is written whatever becomes of the have-list: it is
    // the union of what was remembered and what was found, so writing it
    // never forgets anything, and not writing it would. It is written
    // last: a have-list newer than it then always means a run that could
    // not save it, never the have-list of the same run finished a second
    // later.
    const std::string folder = state_folder();
    bool state_saved = !Options.nodb && state_file_replaceable(folder) && write_state_file(folder);
    if (state_saved) {
        record.clear();
        OutputFile places;
        if (places.open(folder, PlacesFileName, false)) {
            bool whole = write_places([](const std::string& bytes, void* file) {
                fwrite(bytes.data(), 1, bytes.size(), static_cast<FILE*>(file));
            }, places.file);
            if (whole) {
                places.commit();
            } else {
                // A file missing places would lose them for good.
                places.abandon();
                run_outcome().fail("the places file could not be written");
                report_problem("Could not write %s: its scratch file could not be read back, the earlier file is kept\n",
                               display_path(places.final_path).c_str());
            }
        }
    }
    return have_open;
}

void FilingRecord::record(uint32_t crc) {
    if (Options.nodb) return;
    if (!file_) {
        if (tried_) return;
        tried_ = true;
        std::string folder = state_folder();
        std::string path = path_in(folder, FilingRecordName);
        int64_t length = 0;
        if (!folder.empty() && path_kind(path) == 1) {
            // Left damaged by an earlier run: kept aside, rewritten whole.
            uint64_t size = 0;
            if (file_size(path, &size) && (size < STATE_HEADER_SIZE || size % 4 != 0)) read_record(folder, FilingRecordName);
        }
        file_ = folder.empty() || passed_over(path) ? nullptr : open_file(path, "ab");
        if (!file_) {
            report_problem("Could not write %s: %s\n", FilingRecordName,
                           folder.empty() ? "no folder of your own to keep it in" : fs_error_text(last_fs_error()));
            return;
        }
        // A stream opened for appending stands at 0 until its first write:
        // the length is asked of its end.
        if (seek_file(file_, 0, SEEK_END)) length = tell_file(file_);
        if (length == 0) write_state_header(file_);
        // A record cut short that could not be put right is filled up, so
        // that the ones after it are read at their places.
        for (; length > 0 && length % 4 != 0; length++) fputc(0, file_);
    }
    write_state_crc(file_, crc);
    // On disk at once before a move: a run killed after moving this tune
    // still has it recorded. A run that moves nothing leaves every tune
    // where the next run finds it again: its records go out in blocks.
    if (moves_files(Options.mode)) fflush(file_);
    if (!output_file_ok(file_, FilingRecordName)) {
        fclose(file_);
        file_ = nullptr;
    }
}

void FilingRecord::close() {
    if (file_) close_output_file(file_, FilingRecordName);
    file_ = nullptr;
    tried_ = false;
}

void FilingRecord::clear() {
    close();
    for (const std::string& folder : record_folders()) {
        std::string path = path_in(folder, FilingRecordName);
        if (path_kind(path) == 1) remove_file(path);
    }
}

// Builds the release history data file (catalogue/data/history.txt.gz) from a
// series of HVSC releases, or extends one by newer releases:
//
//   hvsc_history [--extend HISTORY] SOURCE... OUTPUT_FILE
//   hvsc_history --classify HISTORY SOURCE...
//
// A SOURCE is a git repository of releases (a folder holding "HEAD" and
// "objects", or a bare clone: every tag "hvsc-N" is release N), or the
// C64Music folder of one release ("N=FOLDER", or FOLDER alone when its
// DOCUMENTS/HVSC.txt names the release). The releases are taken in
// ascending order. Every file of a release outside DOCUMENTS/ with the
// PSID/RSID magic that identification accepts is one of its tunes; the
// steps from one release to the next say which file became which, and
// the update scripts of the step (DOCUMENTS/UpdateN.hvs of the newer
// release) say in which update and why. The output depends only on the
// releases' paths and bytes; it is written under a name of its own and put
// in place whole.
//
// --classify prints, for each release of the sources (--only: those of a
// git source named), how many of its tunes the history calls current,
// outdated, old rip, withdrawn or unknown against the history's newest
// release, and of the outdated ones how many the newest release's header
// laid over them rebuilds exactly.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/file_digest.h"
#include "catalogue/history_file.h"
#include "catalogue/history_image.h"
#include "catalogue/release_history.h"
#include "platform/platform.h"
#include "scan/identify.h"
#include "scan/tree_tunes.h"
#include "scan/tune_crc.h"
#include "scan/tune_header.h"

namespace {

const char* const UsageText =
    "usage: hvsc_history [--extend HISTORY] SOURCE... OUTPUT_FILE\n"
    "       hvsc_history --classify HISTORY [--only N,N...] SOURCE...\n"
    "\n"
    "A SOURCE is a git repository of HVSC releases (tags \"hvsc-N\"), or the\n"
    "C64Music folder of one release: N=FOLDER, or FOLDER when its\n"
    "DOCUMENTS/HVSC.txt names the release. Writes the release history of\n"
    "the releases (with --extend: HISTORY and the newer releases). What it\n"
    "cannot explain or must pass over is reported on standard error. Exit\n"
    "status 0 on success, 1 on an error, 2 on bad usage.\n";

// A release whose tunes fall below this share of the previous release's is
// taken for a tree that is not whole.
constexpr double SmallestShareKept = 0.5;
constexpr const char* DocumentsFolder = "DOCUMENTS/";
constexpr const char* GitTagPrefix = "hvsc-";

void note(const std::string& line) { fputs(line.c_str(), stderr); }

// One tune of a release: its path and the file's digest.
struct TreeTune {
    std::string path;
    FileDigest digest;
};

// What the tool knows of one distinct file's bytes.
struct FileFacts {
    uint32_t crc = 0, size = 0;
    std::string header;
    std::string bytes;  // kept for --classify only
};

struct Release {
    int number = 0;
    std::vector<TreeTune> tunes;                   // in path order
    std::map<int, std::string> scripts;            // update number -> script bytes
};

std::map<FileDigest, FileFacts> facts;
bool keep_bytes = false;       // --classify: the rebuild of outdated files is tried
std::set<int> only_releases;   // --only: the releases read from a git source

// The facts of a file, when it is a tune identification accepts; else the
// reason it is passed over (empty when it is no tune at all).
bool tune_facts(const std::string& bytes, FileFacts* out, std::string* why) {
    const unsigned char* image = reinterpret_cast<const unsigned char*>(bytes.data());
    why->clear();
    if (bytes.size() < TUNE_MAGIC_SIZE ||
        (memcmp(image, PSID_MAGIC, TUNE_MAGIC_SIZE) != 0 && memcmp(image, RSID_MAGIC, TUNE_MAGIC_SIZE) != 0))
        return false;
    uint32_t size = static_cast<uint32_t>(std::min<size_t>(bytes.size(), MAX_IMAGE_SIZE + 1));
    if (size < MIN_IMAGE_SIZE || size > MAX_IMAGE_SIZE || !tune_size_accepted(image, size)) {
        *why = "its size is refused by identification";
        return false;
    }
    if (!has_tune_magic(image, size)) {
        *why = "its data offset byte is refused by identification";
        return false;
    }
    out->crc = tune_crc(image, size);
    out->size = size;
    out->header = bytes.substr(0, tune_data_offset(image) + 1);
    return true;
}

// "UpdateNN.hvs" -> NN, else -1.
int update_number(const std::string& name) {
    if (name.size() < 11 || name.compare(0, 6, "Update") != 0 || name.compare(name.size() - 4, 4, ".hvs") != 0)
        return -1;
    std::string digits = name.substr(6, name.size() - 10);
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
}

// Files of a tree, one at a time: takes the path below C64Music and the bytes.
void take_file(Release& release, const std::string& path, const std::string& bytes, int* passed_over) {
    if (path.compare(0, strlen(DocumentsFolder), DocumentsFolder) == 0) {
        int update = update_number(path.substr(strlen(DocumentsFolder)));
        if (update >= 0) release.scripts[update] = bytes;
        return;
    }
    FileFacts f;
    std::string why;
    if (!tune_facts(bytes, &f, &why)) {
        if (!why.empty()) {
            note("hvsc_history: release " + std::to_string(release.number) + ": passed over, " + why + ": " + path +
                 "\n");
            (*passed_over)++;
        }
        return;
    }
    FileDigest d = file_digest(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (keep_bytes) f.bytes = bytes;
    facts.emplace(d, f);
    release.tunes.push_back(TreeTune{path, d});
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool read_command(const std::string& command, std::string* out) {
    FILE* p = open_command_output(command);
    if (!p) return false;
    out->clear();
    char buf[1 << 16];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, got);
    return close_command_output(p) == 0;
}

bool is_git_repository(const std::string& folder) {
    return path_kind(join_path(folder, "HEAD")) == 1 && path_kind(join_path(folder, "objects")) == 3;
}

// Every release tagged in a git repository.
bool read_git_releases(const std::string& git_dir, std::vector<Release>& releases) {
    std::string git = "git --git-dir=" + shell_quote(git_dir) + " ";
    std::string tags;
    if (!read_command(git + "tag -l " + shell_quote(std::string(GitTagPrefix) + "*"), &tags)) {
        note("hvsc_history: cannot list the tags of " + git_dir + "\n");
        return false;
    }
    // Blob name -> (release index, path) of every file below C64Music.
    std::map<std::string, std::vector<std::pair<size_t, std::string>>> wanted;
    size_t first = releases.size();
    size_t at = 0;
    while (at < tags.size()) {
        size_t end = tags.find('\n', at);
        if (end == std::string::npos) end = tags.size();
        std::string tag = tags.substr(at, end - at);
        at = end + 1;
        std::string digits = tag.substr(strlen(GitTagPrefix));
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        Release r;
        r.number = std::stoi(digits);
        if (!only_releases.empty() && !only_releases.count(r.number)) continue;
        std::string listing;
        if (!read_command(git + "ls-tree -r -z " + shell_quote(tag) + " C64Music/", &listing)) {
            note("hvsc_history: cannot list " + tag + " of " + git_dir + "\n");
            return false;
        }
        size_t p = 0;
        while (p < listing.size()) {
            size_t z = listing.find('\0', p);
            if (z == std::string::npos) z = listing.size();
            std::string entry = listing.substr(p, z - p);
            p = z + 1;
            // "MODE TYPE NAME\tPATH"
            size_t tab = entry.find('\t');
            if (tab == std::string::npos || (entry.compare(0, 6, "100644") != 0 && entry.compare(0, 6, "100755") != 0))
                continue;
            std::string blob = entry.substr(tab - 40, 40);
            std::string path = entry.substr(tab + 1 + strlen("C64Music/"));
            wanted[blob].push_back({releases.size(), path});
        }
        releases.push_back(std::move(r));
    }
    // The blobs themselves, each read once: every object of the repository
    // in its own order, those not wanted passed over.
    FILE* p = open_command_output(git + "cat-file --batch-all-objects --unordered --batch");
    if (!p) return false;
    std::vector<int> passed(releases.size(), 0);
    char line[256];
    std::string bytes;
    bool ok = true;
    while (fgets(line, sizeof line, p)) {
        char name[64], type[16];
        unsigned long size;
        if (sscanf(line, "%63s %15s %lu", name, type, &size) != 3) {
            ok = false;
            break;
        }
        bytes.resize(size);
        if (fread(&bytes[0], 1, size, p) != size || fgetc(p) != '\n') {
            ok = false;
            break;
        }
        auto it = wanted.find(name);
        if (it == wanted.end() || strcmp(type, "blob") != 0) continue;
        for (const auto& use : it->second) take_file(releases[use.first], use.second, bytes, &passed[use.first]);
    }
    ok = close_command_output(p) == 0 && ok;
    if (!ok) note("hvsc_history: cannot read the files of " + git_dir + "\n");
    for (size_t i = first; i < releases.size(); i++)
        std::sort(releases[i].tunes.begin(), releases[i].tunes.end(),
                  [](const TreeTune& a, const TreeTune& b) { return a.path < b.path; });
    return ok;
}

bool read_whole_file(const std::string& path, std::string* out) {
    FILE* f = open_file(path, "rb");
    if (!f) return false;
    out->clear();
    char buf[1 << 16];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, got);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool walk_folder(const std::string& root, const std::string& rel, Release& release, int* passed) {
    std::vector<FolderEntry> entries;
    std::string folder = rel.empty() ? root : join_path(root, rel.substr(0, rel.size() - 1));
    if (!list_folder(folder, entries)) {
        note("hvsc_history: cannot list " + folder + "\n");
        return false;
    }
    bool ok = true;
    for (const FolderEntry& e : entries) {
        if (e.hidden || e.is_link || e.is_special) continue;
        if (e.is_folder) {
            ok = walk_folder(root, rel + e.name + "/", release, passed) && ok;
            continue;
        }
        std::string bytes;
        std::string rel_path = rel + e.name;
        if (e.size > MAX_IMAGE_SIZE && rel_path.compare(0, strlen(DocumentsFolder), DocumentsFolder) != 0) {
            // Too large for a tune: only its magic is read, to say so.
            unsigned char magic[TUNE_MAGIC_SIZE];
            if (read_file_start(join_path(folder, e.name), magic, sizeof magic) == long(sizeof magic) &&
                (memcmp(magic, PSID_MAGIC, TUNE_MAGIC_SIZE) == 0 || memcmp(magic, RSID_MAGIC, TUNE_MAGIC_SIZE) == 0)) {
                note("hvsc_history: release " + std::to_string(release.number) +
                     ": passed over, its size is refused by identification: " + rel_path + "\n");
                (*passed)++;
            }
            continue;
        }
        if (!read_whole_file(join_path(folder, e.name), &bytes)) {
            note("hvsc_history: cannot read " + join_path(folder, e.name) + "\n");
            ok = false;
            continue;
        }
        take_file(release, rel_path, bytes, passed);
    }
    return ok;
}

bool read_folder_release(const std::string& word, std::vector<Release>& releases) {
    Release r;
    std::string root = word;
    size_t eq = word.find('=');
    if (eq != std::string::npos && eq > 0 && word.find_first_not_of("0123456789") == eq) {
        r.number = std::stoi(word.substr(0, eq));
        root = word.substr(eq + 1);
    } else {
        std::string named = hvsc_release(root, note);
        if (named.empty() || named.size() > 4) {
            note("hvsc_history: " + root + " names no release (DOCUMENTS/HVSC.txt); give it as N=" + root + "\n");
            return false;
        }
        r.number = std::stoi(named);
    }
    int passed = 0;
    if (!walk_folder(root, "", r, &passed)) return false;
    std::sort(r.tunes.begin(), r.tunes.end(), [](const TreeTune& a, const TreeTune& b) { return a.path < b.path; });
    releases.push_back(std::move(r));
    return true;
}

// --- The update scripts --------------------------------------------------

// One entry of a script's sections.
struct ScriptEntry {
    int update = 0, line = 0;
    char kind = 0;  // 'R' replace, 'M' move, 'D' delete, 'C' a header changed (CREDITS, CLOCK, ...)
    std::string path, to;  // R: the target; M: from and to; D: a file or a folder ("/" at the end)
    std::string reason;
};

std::string latin1_to_utf8(const std::string& s) {
    // Kept as it is when it is UTF-8 already.
    bool utf8 = true;
    for (size_t i = 0; i < s.size() && utf8;) {
        unsigned char c = s[i];
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) utf8 = false;
        for (size_t k = 1; utf8 && k < n; k++) utf8 = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
        i += n ? n : 1;
    }
    if (utf8) return s;
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a script's REPLACE, MOVE and DELETE sections and the files its
// header sections (CREDITS, CLOCK, SIDMODEL ...) name: paths start with "/"
// (below C64Music), a section starts at a line of its word alone, and the
// comment lines just before an entry are its reason. In REPLACE and MOVE
// entries come in pairs of lines (the new file or the old path, then the
// place: a folder keeps the file's name). A comment is the reason of the
// entries that follow it up to the next blank line or comment.
void read_script(int update, const std::string& text, std::vector<ScriptEntry>& out) {
    std::string section, reason, pending;
    int pending_line = 0;
    bool reason_closed = false;
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(at, end - at));
        at = end + 1;
        number++;
        if (line.empty()) {
            // A blank line after an entry ends the reason its comment gave.
            if (reason_closed) reason.clear();
            reason_closed = false;
            continue;
        }
        if (line[0] == '#') {
            if (reason_closed) reason.clear();
            reason_closed = false;
            size_t text_at = line.find_first_not_of('#');
            std::string t = text_at == std::string::npos ? "" : trim(line.substr(text_at));
            // Banners ("**  TITLE  **") keep their words.
            while (!t.empty() && t.front() == '*') t = trim(t.substr(1));
            while (!t.empty() && t.back() == '*') t = trim(t.substr(0, t.size() - 1));
            if (t.empty() || t.find_first_not_of("*#=- ") == std::string::npos) continue;
            if (!reason.empty()) reason += ' ';
            reason += t;
            continue;
        }
        if (line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos && line != "PAL" &&
            line != "NTSC" && line != "ANY" && line != "UNKNOWN" && line != "BOTH") {
            section = line;
            pending.clear();
            reason.clear();
            continue;
        }
        if (line[0] != '/') continue;
        reason_closed = true;
        std::string path = line.substr(1);
        if (section == "DELETE") {
            out.push_back(ScriptEntry{update, number, 'D', path, "", latin1_to_utf8(reason)});
        } else if (!section.empty() && section != "REPLACE" && section != "MOVE") {
            // CREDITS, CLOCK, SIDMODEL and the other header sections: the
            // file stays where it is with another header.
            out.push_back(ScriptEntry{update, number, 'C', path, "", latin1_to_utf8(reason)});
        } else if (section == "REPLACE" || section == "MOVE") {
            if (pending.empty()) {
                pending = path;
                pending_line = number;
                continue;
            }
            std::string to = !path.empty() && path.back() == '/' ? path + base_name(pending) : path;
            if (section == "REPLACE")
                out.push_back(ScriptEntry{update, pending_line, 'R', to, "", latin1_to_utf8(reason)});
            else
                out.push_back(ScriptEntry{update, pending_line, 'M', pending, to, latin1_to_utf8(reason)});
            pending.clear();
        }
    }
}

// --- The history ---------------------------------------------------------

struct Builder {
    HistoryData data;
    std::map<FileDigest, size_t> index;

    void reindex() {
        index.clear();
        for (size_t i = 0; i < data.files.size(); i++) index[data.files[i].digest] = i;
    }

    // path -> file of the newest release so far.
    std::map<std::string, size_t> newest() const {
        std::map<std::string, size_t> m;
        int last = static_cast<int>(data.releases.size()) - 1;
        for (size_t i = 0; i < data.files.size(); i++)
            for (const auto& p : data.files[i].places)
                if (p.first == last) m[p.second] = i;
        return m;
    }

    size_t file_of(const FileDigest& d) {
        auto it = index.find(d);
        if (it != index.end()) return it->second;
        const FileFacts& f = facts.at(d);
        HistoryRecord r;
        r.crc = f.crc;
        r.digest = d;
        r.size = f.size;
        r.header = f.header;
        data.files.push_back(r);
        index[d] = data.files.size() - 1;
        return data.files.size() - 1;
    }

    // Adds a release after the newest one; false (the history unchanged)
    // when it is refused.
    bool add(const Release& release) {
        int previous = data.releases.empty() ? -1 : data.releases.back();
        std::string name = "release " + std::to_string(release.number);
        if (release.tunes.empty()) {
            note("hvsc_history: " + name + " holds no tunes: refused\n");
            return false;
        }
        std::map<std::string, size_t> before = newest();
        if (previous >= 0 && release.tunes.size() < before.size() * SmallestShareKept) {
            note("hvsc_history: " + name + " holds " + std::to_string(release.tunes.size()) + " tunes, release " +
                 std::to_string(previous) + " " + std::to_string(before.size()) +
                 ": refused, as a tree that is not whole\n");
            return false;
        }
        // Paths that differ only in letter case cannot lie side by side on
        // every system: said, and kept.
        std::map<std::string, std::string> folded;
        for (const TreeTune& t : release.tunes) {
            std::string f = t.path;
            for (char& c : f) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            auto it = folded.emplace(f, t.path);
            if (!it.second)
                note("hvsc_history: " + name + ": two tunes whose paths differ only in letter case: " +
                     it.first->second + ", " + t.path + "\n");
        }
        // A file found twice in one release is kept at both places.
        std::set<FileDigest> seen;
        for (const TreeTune& t : release.tunes)
            if (!seen.insert(t.digest).second)
                note("hvsc_history: " + name + ": the same bytes twice, the second at " + t.path + "\n");

        std::vector<ScriptEntry> entries;
        for (int u = previous + 1; previous >= 0 && u <= release.number; u++) {
            auto s = release.scripts.find(u);
            if (s == release.scripts.end()) {
                note("hvsc_history: " + name + " lacks DOCUMENTS/Update" + std::string(u < 10 ? "0" : "") +
                     std::to_string(u) + ".hvs: what it changed is recorded without its reasons\n");
                continue;
            }
            read_script(u, s->second, entries);
        }

        int position = static_cast<int>(data.releases.size());
        data.releases.push_back(release.number);
        std::map<std::string, size_t> after;
        std::set<size_t> now;
        for (const TreeTune& t : release.tunes) {
            size_t f = file_of(t.digest);
            data.files[f].places.push_back({position, t.path});
            after[t.path] = f;
            now.insert(f);
            // A file that comes back is the release's file again: what
            // became of it before is no longer its fate.
            HistoryRecord& rec = data.files[f];
            rec.fate = '-';
            rec.update_first = rec.update_last = 0;
            rec.has_successor = false;
            rec.reason.clear();
        }
        if (previous < 0) return true;
        std::set<size_t> was;
        for (const auto& b : before) was.insert(b.second);
        report_unnamed(entries, before, after, previous, release.number);

        for (const auto& b : before) {
            size_t f = b.second;
            if (now.count(f) || data.files[f].fate != '-') continue;
            HistoryRecord& rec = data.files[f];
            const std::string& path = b.first;
            std::string moved = follow_moves(entries, path);
            const ScriptEntry* named = nullptr;
            auto there = after.find(path);
            auto moved_there = after.find(moved);
            if (there != after.end()) {
                rec.fate = 'R';
                set_successor(rec, there->second);
                named = find_entry(entries, 'R', path);
                if (!named) named = find_entry(entries, 'C', path);
            } else if (moved != path && moved_there != after.end()) {
                rec.fate = 'M';
                set_successor(rec, moved_there->second);
                named = find_entry(entries, 'R', moved);
                if (!named) named = find_entry(entries, 'C', moved);
                if (!named) named = find_move(entries, path);
            } else if (size_t same = same_tune(after, was, rec.crc); same != SIZE_MAX) {
                rec.fate = 'M';
                set_successor(rec, same);
                named = find_move(entries, path);
            } else {
                rec.fate = 'D';
                named = find_deletion(entries, path);
                if (!named && moved != path) named = find_deletion(entries, moved);
                if (!named)
                    note("hvsc_history: no update script of release " + std::to_string(previous) + " to " +
                         std::to_string(release.number) + " says why " + path + " went\n");
            }
            if (named) {
                rec.update_first = rec.update_last = named->update;
                rec.reason = named->reason;
            } else {
                rec.update_first = previous + 1;
                rec.update_last = release.number;
            }
        }
        return true;
    }

    void set_successor(HistoryRecord& rec, size_t to) {
        rec.has_successor = true;
        rec.successor = data.files[to].digest;
    }

    // A file new in the release with the same tune CRC, the first by path.
    size_t same_tune(const std::map<std::string, size_t>& after, const std::set<size_t>& was, uint32_t crc) {
        for (const auto& a : after)
            if (!was.count(a.second) && data.files[a.second].crc == crc) return a.second;
        return SIZE_MAX;
    }

    static std::string follow_moves(const std::vector<ScriptEntry>& entries, const std::string& path) {
        std::string at = path;
        for (const ScriptEntry& e : entries) {
            if (e.kind != 'M') continue;
            if (e.path == at) at = e.to;
            else if (!e.path.empty() && e.path.back() == '/' && at.compare(0, e.path.size(), e.path) == 0)
                at = e.to + at.substr(e.path.size());
            else if (!e.path.empty() && e.path.back() != '/' && at.size() > e.path.size() &&
                     at.compare(0, e.path.size(), e.path) == 0 && at[e.path.size()] == '/')
                at = e.to + at.substr(e.path.size());  // a folder named without its "/"
        }
        return at;
    }

    static const ScriptEntry* find_entry(const std::vector<ScriptEntry>& entries, char kind, const std::string& path) {
        const ScriptEntry* found = nullptr;
        for (const ScriptEntry& e : entries)
            if (e.kind == kind && e.path == path) found = &e;  // the last update that names it
        return found;
    }

    static const ScriptEntry* find_move(const std::vector<ScriptEntry>& entries, const std::string& path) {
        for (const ScriptEntry& e : entries)
            if (e.kind == 'M' && e.path == path) return &e;
        return nullptr;
    }

    static const ScriptEntry* find_deletion(const std::vector<ScriptEntry>& entries, const std::string& path) {
        for (const ScriptEntry& e : entries)
            if (e.kind == 'D' && (e.path == path || (!e.path.empty() && e.path.back() == '/' &&
                                                     path.compare(0, e.path.size(), e.path) == 0)))
                return &e;
        return nullptr;
    }

    // Script lines that name a file neither release holds.
    static void report_unnamed(const std::vector<ScriptEntry>& entries, const std::map<std::string, size_t>& before,
                               const std::map<std::string, size_t>& after, int previous, int number) {
        auto known = [&](const std::string& p) {
            if (p.empty()) return true;
            if (p.back() == '/' || p.find('.') == std::string::npos) {
                std::string folder = p.back() == '/' ? p : p + "/";
                auto b = before.lower_bound(folder), a = after.lower_bound(folder);
                return (b != before.end() && b->first.compare(0, folder.size(), folder) == 0) ||
                       (a != after.end() && a->first.compare(0, folder.size(), folder) == 0);
            }
            return before.count(p) || after.count(p);
        };
        int unnamed = 0;
        for (const ScriptEntry& e : entries) {
            const std::string& p = e.path;
            if (p.compare(0, 7, "update/") == 0) continue;  // a file of the update itself, new to the collection
            if (known(p) || (e.kind == 'M' && known(e.to))) continue;
            unnamed++;
            note("hvsc_history: Update" + std::string(e.update < 10 ? "0" : "") + std::to_string(e.update) +
                 ".hvs:" + std::to_string(e.line) + ": names no file of release " + std::to_string(previous) +
                 " or " + std::to_string(number) + ": /" + p + "\n");
        }
        (void)unnamed;
    }
};

bool read_sources(const std::vector<std::string>& words, std::vector<Release>& releases) {
    for (const std::string& w : words) {
        bool ok = is_git_repository(w) ? read_git_releases(w, releases) : read_folder_release(w, releases);
        if (!ok) return false;
    }
    std::sort(releases.begin(), releases.end(), [](const Release& a, const Release& b) { return a.number < b.number; });
    for (size_t i = 1; i < releases.size(); i++) {
        if (releases[i].number == releases[i - 1].number) {
            note("hvsc_history: release " + std::to_string(releases[i].number) + " given twice\n");
            return false;
        }
    }
    return true;
}

bool load_history(const std::string& path, HistoryData* data) {
    std::string bytes, text, error;
    if (!read_whole_file(path, &bytes)) {
        note("hvsc_history: cannot read " + path + "\n");
        return false;
    }
    if (!unpack_history_bytes(bytes, &text, &error)) {
        note(path + ": " + error + "\n");
        return false;
    }
    if (!parse_history(text, data, &error)) {
        note(path + ":" + error + "\n");
        return false;
    }
    return true;
}

// A release the history holds already: the same tunes at the same paths, or
// refused with the first that differs.
bool same_release(const HistoryData& data, int position, const Release& r) {
    std::map<std::string, FileDigest> held;
    for (const HistoryRecord& f : data.files)
        for (const auto& p : f.places)
            if (p.first == position) held[p.second] = f.digest;
    for (const TreeTune& t : r.tunes) {
        auto it = held.find(t.path);
        if (it == held.end() || it->second != t.digest) {
            note("hvsc_history: release " + std::to_string(r.number) + " differs from the one the history holds at " +
                 t.path + ": refused\n");
            return false;
        }
        held.erase(it);
    }
    if (!held.empty()) {
        note("hvsc_history: release " + std::to_string(r.number) + " lacks " + held.begin()->first +
             " that the history holds: refused\n");
        return false;
    }
    return true;
}

int build(const std::string& extend, const std::vector<std::string>& sources, const std::string& output) {
    Builder b;
    if (!extend.empty() && !load_history(extend, &b.data)) return 1;
    b.reindex();
    std::vector<Release> releases;
    if (!read_sources(sources, releases)) return 1;
    for (const Release& r : releases) {
        auto at = std::find(b.data.releases.begin(), b.data.releases.end(), r.number);
        if (at != b.data.releases.end()) {
            if (!same_release(b.data, static_cast<int>(at - b.data.releases.begin()), r)) return 1;
            continue;
        }
        if (!b.data.releases.empty() && r.number < b.data.releases.back()) {
            note("hvsc_history: release " + std::to_string(r.number) + " is older than the newest of the history (" +
                 std::to_string(b.data.releases.back()) + "): refused\n");
            return 1;
        }
        if (!b.add(r)) return 1;
    }
    if (b.data.releases.empty()) {
        note("hvsc_history: no release given\n");
        return 1;
    }
    sort_history(b.data);
    // A file named *.gz is written packed, as the history is committed.
    std::string text = history_text(b.data);
    if (output.size() > 3 && output.compare(output.size() - 3, 3, ".gz") == 0) text = pack_history_text(text);
    std::string own;
    FILE* out = create_run_file(output, &own);
    if (!out) {
        note("hvsc_history: cannot write " + output + "\n");
        return 1;
    }
    fwrite(text.data(), 1, text.size(), out);
    if (put_in_place(out, own, output) != FsError::None) {
        note("hvsc_history: cannot write " + output + "\n");
        return 1;
    }
    fprintf(stderr, "hvsc_history: %zu releases, %zu files\n", b.data.releases.size(), b.data.files.size());
    return 0;
}

int classify(const std::string& history, const std::vector<std::string>& sources) {
    HistoryData data;
    if (!load_history(history, &data)) return 1;
    PackedHistory packed;
    std::string error;
    if (!pack_history(data, &packed, &error)) {
        note("hvsc_history: " + error + "\n");
        return 1;
    }
    ReleaseHistory h(packed.image());
    std::vector<Release> releases;
    if (!read_sources(sources, releases)) return 1;
    int newest = h.release_count() - 1;
    printf("against release %d: release, tunes, current, outdated header, old rip, withdrawn, unknown,"
           " outdated rebuilt exactly\n",
           h.release_number(newest));
    for (const Release& r : releases) {
        int counts[5] = {0, 0, 0, 0, 0};
        int rebuilt = 0;
        for (const TreeTune& t : r.tunes) {
            const FileFacts& f = facts.at(t.digest);
            HistoryVerdict v = h.classify(f.crc, t.digest, newest, &f.header);
            counts[static_cast<int>(v.status)]++;
            std::string out;
            if (v.status == HistoryStatus::OutdatedHeader &&
                h.rebuild(h.file(static_cast<uint32_t>(v.current)), f.bytes, &out))
                rebuilt++;
        }
        printf("%d %zu %d %d %d %d %d %d\n", r.number, r.tunes.size(), counts[0], counts[1], counts[2], counts[3],
               counts[4], rebuilt);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    std::string extend, classify_history;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(UsageText, stdout);
            return 0;
        } else if (a == "--extend" && i + 1 < argc) {
            extend = argv[++i];
        } else if (a == "--classify" && i + 1 < argc) {
            classify_history = argv[++i];
            keep_bytes = true;
        } else if (a == "--only" && i + 1 < argc) {
            std::string list = argv[++i];
            for (size_t at = 0; at < list.size();) {
                size_t comma = list.find(',', at);
                if (comma == std::string::npos) comma = list.size();
                only_releases.insert(atoi(list.substr(at, comma - at).c_str()));
                at = comma + 1;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            fputs(UsageText, stderr);
            return 2;
        } else {
            words.push_back(a);
        }
    }
    if (!classify_history.empty()) {
        if (words.empty() || !extend.empty()) {
            fputs(UsageText, stderr);
            return 2;
        }
        return classify(classify_history, words);
    }
    if (words.size() < 2) {
        fputs(UsageText, stderr);
        return 2;
    }
    std::string output = words.back();
    words.pop_back();
    return build(extend, words, output);
}

// A damaged collection through every mode. The tree holds a few hundred
// files made from valid tunes, ZIP, gzip and RAR files by cutting them,
// flipping bits in them, zeroing whole sectors, appending junk and writing
// header fields that lie, in the start folder and in sub-folders, all drawn
// from one fixed seed so that every run sees the same tree. Whatever the
// mode, the program must end normally, in time, and leave every file that
// was there exactly once, under its old or a new name, with its bytes
// unchanged; the only new files are its own lists and logs and the joined
// multipart files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "e2e/filing_support.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/rar_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t TREE_SEED = 0xDA3A6ED;
constexpr int BASE_ITEMS = 120;  // valid files the damaged ones are made from
// A run that takes this long has hung (one run over the tree takes about a
// second, also under the sanitizers).
constexpr double HANG_LIMIT_S = 120;

// A fixed-seed generator; only the raw engine output is used, so the tree is
// the same with every standard library.
class Rng {
public:
    explicit Rng(uint32_t seed) : engine_(seed) {}
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(engine_() % n) : 0; }
    bool one_in(uint32_t n) { return below(n) == 0; }
    std::string bytes(size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(engine_());
        return s;
    }

private:
    std::mt19937 engine_;
};

struct Tree {
    std::map<std::string, std::string> files;  // path below work/ -> bytes
    std::vector<std::string> folders;          // empty folders, or folders with a file's name
    std::string state_file;                    // TidyPSID.db of an earlier run, damaged too
};

// ---- Valid material -------------------------------------------------------------

// A catalogue entry picked at random; its CRC is what the tune will have.
int random_entry(Rng& r) { return static_cast<int>(r.below(static_cast<uint32_t>(CatalogueSize))); }

// Rewrites the tune's data with player-like repeats (so that packers find
// matches) and restores its tune CRC through the last four bytes.
std::string with_repeats(std::string tune, Rng& r) {
    const size_t offset = static_cast<unsigned char>(tune[7]) == 0x76 ? 118 : 124;
    const std::string motif = r.bytes(3 + r.below(40));
    const uint32_t want = tune_crc_of(tune);
    for (size_t i = offset + 1; i + 4 < tune.size(); i++) tune[i] = motif[(i * (1 + i / 700)) % motif.size()];
    const unsigned char* b = reinterpret_cast<const unsigned char*>(tune.data());
    uLong prefix = crc32(0L, b + 8, 14);
    prefix = crc32(prefix, b + offset + 1, static_cast<uInt>(tune.size() - 4 - offset - 1));
    uint32_t patch = crc_patch(static_cast<uint32_t>(prefix), want);
    for (int i = 0; i < 4; i++) tune[tune.size() - 4 + i] = static_cast<char>(patch >> (8 * i));
    return tune;
}

// A valid PSID or RSID tune, known to the catalogue or not.
std::string some_tune(Rng& r, uint32_t id) {
    TuneSpec spec;
    spec.crc = r.below(10) < 6 ? catalogue_crc(random_entry(r)) : unknown_crc(id);
    switch (r.below(12)) {
    case 0: spec.size = 212; break;
    case 1: spec.size = 66559; break;
    case 2: spec.size = 20000 + r.below(40000); break;
    default: spec.size = 300 + r.below(6000); break;
    }
    if (r.one_in(6)) spec.magic = "RSID";
    if (spec.magic == "PSID" && r.one_in(5)) spec.offset_byte = 0x76;
    spec.title = "Tune " + std::to_string(id);
    spec.seed = id;
    std::string tune = forge_tune(spec);
    return r.one_in(2) ? with_repeats(tune, r) : tune;
}

// A value for a header field that lies.
uint32_t lie(Rng& r, uint32_t truth) {
    switch (r.below(7)) {
    case 0: return 0;
    case 1: return 0xFFFFFFFFu;
    case 2: return 0x7FFFFFFFu;
    case 3: return truth + 1;
    case 4: return truth ? truth - 1 : 1;
    case 5: return truth * 2 + 70000;
    default: return r.below(0x20000);
    }
}

ZipMemberSpec zip_member(const std::string& name, const std::string& data) {
    ZipMemberSpec m;
    m.name = name;
    m.data = data;
    return m;
}

std::string some_zip(Rng& r, uint32_t id, bool lying) {
    ZipSpec spec;
    const int tunes = r.below(5) == 0 ? 2 + static_cast<int>(r.below(2)) : 1;
    for (int k = 0; k < tunes; k++) {
        ZipMemberSpec m;
        m.name = (r.one_in(3) ? "Music/song" : "song") + std::to_string(k) + (r.one_in(4) ? ".SID" : ".sid");
        m.data = some_tune(r, id * 8 + static_cast<uint32_t>(k));
        m.method = r.one_in(4) ? 0 : 8;
        spec.members.push_back(m);
    }
    if (r.one_in(3))
        spec.members.insert(spec.members.begin(), zip_member("readme.txt", "Ripped from disk " + std::to_string(id)));
    if (r.one_in(8)) spec.members.push_back(zip_member("Music/", ""));
    if (r.one_in(8)) spec.members.push_back(zip_member("player.exe", "MZ" + r.bytes(200)));
    if (lying) {
        ZipMemberSpec& m = spec.members[r.below(static_cast<uint32_t>(spec.members.size()))];
        const uint32_t size = static_cast<uint32_t>(m.data.size());
        switch (r.below(9)) {
        case 0: m.uncompressed_size = lie(r, size); break;
        case 1: m.compressed_size = lie(r, size); break;
        case 2: m.crc = lie(r, crc32_of(m.data)); break;
        case 3: m.local_header_offset = lie(r, 0); break;
        case 4: m.name_length = static_cast<uint16_t>(lie(r, static_cast<uint32_t>(m.name.size()))); break;
        case 5:  // stored or an unknown method, with a size that does not fit
            m.method = static_cast<uint16_t>(r.one_in(2) ? 0 : 1 + r.below(20));
            m.uncompressed_size = lie(r, size);
            break;
        case 6: spec.directory_offset = lie(r, 0); break;
        case 7: spec.directory_size = lie(r, 46); break;
        default: spec.total_records = static_cast<uint16_t>(lie(r, static_cast<uint32_t>(spec.members.size()))); break;
        }
    }
    return build_zip(spec);
}

std::string some_gz(Rng& r, uint32_t id) {
    switch (r.below(8)) {
    case 0: return gzip_bytes("not a tune " + r.bytes(r.below(600)));
    case 1: return gzip_bytes(r.bytes(65536));  // larger than any gzip content looked at
    default: return gzip_bytes(some_tune(r, id));
    }
}

rarw::Member rar_member(Rng& r, const std::string& name, const std::string& data, bool compressed_only) {
    switch (r.below(compressed_only ? 4 : 5)) {
    case 0: return rarw::audio(name, data, 1 + static_cast<int>(r.below(4)));
    case 4: return rarw::stored(name, data);
    default: {
        rarw::Member m = rarw::lz(name, data);
        if (r.one_in(3)) m.match.tables_every = 200 + r.below(2000);
        return m;
    }
    }
}

std::string some_rar(Rng& r, uint32_t id, bool lying) {
    rarw::Archive a;
    a.solid = r.one_in(3);
    const int tunes = r.below(5) == 0 ? 2 + static_cast<int>(r.below(2)) : 1;
    std::vector<rarw::Member> members;
    if (r.one_in(3))
        members.push_back(rar_member(r, "info.txt", "Packed " + std::to_string(id) + std::string(300, ' '), a.solid));
    for (int k = 0; k < tunes; k++) {
        const std::string name = (r.one_in(3) ? "Music\\song" : "song") + std::to_string(k) + ".sid";
        members.push_back(rar_member(r, name, some_tune(r, id * 8 + static_cast<uint32_t>(k)), a.solid));
    }
    if (r.one_in(8)) members.push_back(rar_member(r, "player.exe", "MZ" + r.bytes(300), a.solid));
    if (lying) {
        rarw::Member& m = members[r.below(static_cast<uint32_t>(members.size()))];
        const uint32_t size = static_cast<uint32_t>(m.data.size());
        switch (r.below(8)) {
        case 0: m.unpacked_size = lie(r, size); break;
        case 1: m.packed_size = lie(r, size / 2); break;
        case 2: m.header_size = lie(r, 32 + static_cast<uint32_t>(m.name.size())) & 0xFFFF; break;
        case 3: m.crc = lie(r, 1); break;
        case 4: m.unpack_version = static_cast<uint8_t>(r.one_in(2) ? 13 + r.below(8) : 26 + r.below(10)); break;
        case 5: m.method_byte = '0' + static_cast<int>(r.below(6)); break;
        case 6:  // packed data that is noise, maybe continuing a member that is not there
            m = rarw::raw(m.name, r.bytes(1 + r.below(3000)), m.data);
            m.solid_flag = r.one_in(2) ? 1 : 0;
            break;
        default: a.main_header_size = lie(r, 13) & 0xFFFF; break;
        }
    }
    for (const auto& m : members) a.add(m);
    return a.build().bytes;
}

// ---- Damage ----------------------------------------------------------------------

std::string flip_bits(std::string s, Rng& r, size_t from, size_t to, int bits) {
    if (s.empty() || from >= to) return s;
    for (int i = 0; i < bits; i++)
        s[from + r.below(static_cast<uint32_t>(to - from))] ^= static_cast<char>(1 << r.below(8));
    return s;
}

// One damaged copy of a valid file: cut, flipped, zeroed or lengthened the
// ways old disks, broken transfers and careless tools do it.
std::string damage(const std::string& s, Rng& r, const std::string& other) {
    const size_t n = s.size();
    switch (r.below(10)) {
    case 0: return s.substr(0, r.below(static_cast<uint32_t>(n)));  // cut anywhere
    case 1: return s.substr(0, n - std::min<size_t>(n, 1 + r.below(16)));  // the last bytes lost
    case 2: return flip_bits(s, r, 0, n, 1 + static_cast<int>(r.below(4)));
    case 3: return flip_bits(s, r, 0, std::min<size_t>(n, 64), 1 + static_cast<int>(r.below(3)));  // headers
    case 4:  // directories, end records, trailers
        return flip_bits(s, r, n - std::min<size_t>(n, 64), n, 1 + static_cast<int>(r.below(3)));
    case 5: return s + r.bytes(1 + r.below(2000));                      // junk behind
    case 6: return s + (r.one_in(2) ? s : other);                        // two files in one
    case 7: {                                                            // a lost sector
        std::string z = s;
        size_t at = (r.below(static_cast<uint32_t>(n / 512 + 1))) * 512;
        if (at < n) z.replace(at, std::min<size_t>(512, n - at), std::min<size_t>(512, n - at), '\0');
        return z;
    }
    case 8: return s.substr(0, r.below(static_cast<uint32_t>(n))) + r.bytes(1 + r.below(300));  // overwritten tail
    default: return flip_bits(s, r, 0, n, 16 + static_cast<int>(r.below(64)));  // a bad copy
    }
}

// ---- The tree ------------------------------------------------------------------------

// Folders the files go to: the start folder most often, and folders named
// like archives and tunes.
const char* const FOLDERS[] = {"", "", "", "", "Disk A/", "Disk A/Side 2/", "games/c64/old/", "Music.zip/", "x.sid/"};
// Names from old disks and careless tools, beside plain numbered ones.
const char* const ODD_STEMS[] = {"100%s%n%d", "caf\xe9 \xff", "{Tidy}left over", " lead and trail ", "a.b.c",
                                 "Same", "same", "-", "back\\slash", "noext", "ctl\x01\x1b[7m\x7f", "dots.."};

std::string case_of(Rng& r, std::string ext) {
    if (r.one_in(4))
        for (auto& c : ext) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return ext;
}

// A free path for a file of this extension.
std::string place(Tree& t, Rng& r, uint32_t id, const std::string& ext) {
    std::string folder = FOLDERS[r.below(sizeof FOLDERS / sizeof *FOLDERS)];
    std::string stem = "f" + std::to_string(id);
    if (r.one_in(6)) stem = ODD_STEMS[r.below(sizeof ODD_STEMS / sizeof *ODD_STEMS)];
    std::string path = folder + stem + (stem == "noext" ? "" : case_of(r, ext));
    while (t.files.count(path)) path = folder + stem + "~" + std::to_string(id++) + case_of(r, ext);
    return path;
}

// Hand-picked cases beside the random ones: empty and boundary-size files,
// copies and names that collide, leftovers of earlier runs, multipart sets
// (one part a folder), and names at the length limit.
void add_fixed_cases(Tree& t, Rng& r) {
    for (const char* name : {"empty.sid", "empty.zip", "empty.rar", "empty.gz", "Disk A/EMPTY.SID", "empty.1"})
        t.files[name] = "";
    for (size_t size : {211, 212, 66559, 66560}) {
        TuneSpec spec;
        spec.crc = catalogue_crc(random_entry(r));
        spec.size = size;
        spec.seed = static_cast<uint32_t>(size);
        t.files["size" + std::to_string(size) + ".sid"] = forge_tune(spec);
    }
    t.files["huge.sid"] = r.bytes(70000);
    t.files["no members.zip"] = build_zip(ZipSpec{});
    t.files["marker only.rar"] = std::string("Rar!\x1A\x07\x00", 7);
    t.files["gzip head.gz"] = "\x1F\x8B";

    // One known tune six times: under its own name, under another, parked by
    // an earlier in-place run, and where earlier runs filed it in the rename
    // and duplicates folders; a different file of it under the name of
    // another tune.
    const int entry = random_entry(r);
    const std::string target = filing::target_of(entry, {});
    const std::string copy = filing::tune(entry, 1, 900);
    for (const std::string& path :
         std::vector<std::string>{target, "copy.sid", "Disk A/" + target, "{Tidy}" + target, "PSIDRen/" + target,
                                  "PSIDDupes/" + std::string(catalogue_name(entry)) + ".sid"})
        t.files[path] = copy;
    t.files[filing::target_of(random_entry(r), {})] = filing::tune(entry, 3);

    // Multipart sets: parts of 1024 bytes, a part with a copier header, a
    // short part, and a part that is a folder; and a joined file of the
    // same name as the join of the parts would get.
    const std::string split = forge_tune(unknown_crc(900), 1024, 9);
    t.files["Split.1"] = split;
    t.files["Split.2"] = r.bytes(512) + split;  // 1536 bytes: the first 512 dropped
    t.files["Split.3"] = r.bytes(100);
    t.files["Split.smd"] = forge_tune(unknown_crc(901), 2048, 10);  // a whole copy, kept beside the parts
    t.folders.push_back("Split.4");
    t.files["Disk A/Cut.1"] = split.substr(0, 700);
    t.files["Disk A/Cut.2"] = r.bytes(3000);
    t.files["SFDEMOA.078"] = forge_tune(catalogue_crc(random_entry(r)), 2048, 11);
    t.files["SFDEMOB.078"] = r.bytes(2048);

    // Names at the length limits of the file system and of the program.
    t.files[std::string(251, 'L') + ".sid"] = filing::tune(random_entry(r), 4);
    const std::vector<std::pair<std::string, std::string>> one_tune = {{"m.sid", filing::tune(random_entry(r), 5)}};
    t.files["Disk A/" + std::string(200, 'M') + ".zip"] = build_zip(one_tune);
    t.folders.push_back("empty folder");

    // A solid archive of a whole disk, more than the decoder's window, whole
    // and with bits flipped in its last members.
    rarw::Archive disk;
    disk.solid = true;
    for (uint32_t k = 0; k < 20; k++) {
        TuneSpec spec;
        spec.crc = k % 2 ? catalogue_crc(random_entry(r)) : unknown_crc(1000 + k);
        spec.size = 55000 + r.below(10000);
        spec.seed = 1000 + k;
        rarw::Member m = rar_member(r, "Disk\\tune" + std::to_string(k) + ".sid", with_repeats(forge_tune(spec), r), true);
        m.match.chain = 4;
        disk.add(m);
    }
    const std::string whole = disk.build().bytes;
    t.files["Whole disk.rar"] = whole;
    t.files["Disk A/Whole disk.rar"] = flip_bits(whole, r, whole.size() * 2 / 3, whole.size(), 3);
}

// The have-list and the state file an earlier run left, each damaged.
void add_earlier_state(Tree& t, Rng& r) {
    std::string have = " You have some of the known tunes\n\n";
    std::string db("TIDY\0\0\0\x1D", 8);
    for (int i = static_cast<int>(r.below(50)); i < CatalogueSize; i += 1 + static_cast<int>(r.below(900))) {
        have += std::string(catalogue_name(i)) + (r.one_in(3) ? "\r\n" : "\n");
        const uint32_t crc = catalogue_crc(i);
        for (int k = 3; k >= 0; k--) db += static_cast<char>(crc >> (8 * k));
    }
    t.files["PSIDHave.txt"] = damage(have, r, db);
    t.state_file = damage(db, r, have);
}

Tree make_tree() {
    Tree t;
    Rng r(TREE_SEED);
    add_fixed_cases(t, r);
    add_earlier_state(t, r);
    std::string previous = "PSID";
    for (uint32_t id = 1; id <= BASE_ITEMS; id++) {
        std::string base, ext;
        const uint32_t kind = r.below(10);
        const bool lying = r.one_in(4);
        if (kind < 3) {
            base = some_tune(r, id), ext = r.one_in(10) ? ".1" : ".sid";
        } else if (kind < 6) {
            base = some_zip(r, id, lying), ext = ".zip";
        } else if (kind < 8) {
            base = some_rar(r, id, lying), ext = ".rar";
        } else {
            base = some_gz(r, id), ext = r.one_in(2) ? ".sid.gz" : ".gz";
        }
        const int copies = 1 + static_cast<int>(r.below(3));
        if (r.one_in(4) || lying) t.files[place(t, r, id, ext)] = base;
        for (int k = 0; k < copies; k++) t.files[place(t, r, id * 10 + k, ext)] = damage(base, r, previous);
        previous = base;
    }
    return t;
}

const Tree& tree() {
    static const Tree t = make_tree();
    return t;
}

// ---- Runs -----------------------------------------------------------------------------

// Lists and logs of the program in the start folder, its own files to rewrite.
bool is_program_list(const std::string& path) {
    static const std::set<std::string> lists = {"PSIDHave.txt", "PSIDMiss.txt", "PSIDOld.txt", "PSIDDupesG.txt", "PSIDDupesL.txt",
                                                "PSIDLog.txt",  "PSIDScan.txt", "PSIDMsgs.txt",   "Tidy_ZIP.txt",
                                                "Tidy_RAR.txt", "PSIDJournal.tsv", "PSIDJournal.txt"};
    return lists.count(path) != 0;
}

// A joined multipart file, made beside its first part.
bool is_joined_file(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".smd") == 0;
}

// The files below work/ and those the collect mode moved beside the program.
std::map<std::string, std::string> all_files(const TidyRun& run) {
    auto files = run.files();
    if (fs::is_directory(run.prog_dir + "/temp"))
        for (auto& f : fs::directory_iterator(run.prog_dir + "/temp"))
            files["../prog/temp/" + f.path().filename().string()] = read_file(f.path().string());
    return files;
}

// Every file that was there is there as many times as before (files with
// the same bytes counted together), and nothing else appeared but the
// program's lists and joined files where no file was.
void expect_every_file_kept(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after, const std::string& what) {
    std::map<std::string, std::pair<int, std::string>> want;  // bytes -> count, one path
    for (const auto& f : before) {
        auto& w = want[f.second];
        w.first++;
        w.second = f.first;
    }
    std::map<std::string, int> seen;
    int reported = 0;
    for (const auto& f : after) {
        if (want.count(f.second))
            seen[f.second]++;
        else if (!is_program_list(f.first) && !(is_joined_file(f.first) && !before.count(f.first)) &&
                 reported++ < 10)
            ADD_FAILURE() << what << ": new or changed file " << f.first;
    }
    for (const auto& w : want) {
        const int now = seen.count(w.first) ? seen[w.first] : 0;
        if (now != w.second.first && reported++ < 10)
            ADD_FAILURE() << what << ": " << w.second.second << " was there " << w.second.first << " time(s), now "
                          << now;
    }
}

// Sorting rules by first letter and by name parts, and an extension list
// that admits the first parts of multipart sets.
const char* const CONFIG = "[PSID]\nEXT=.sid.1.078\n*abcdefghijklm:A-M\\Early;prg\nDemo*Part:Demos\\;;N\n"
                           "*nopqrstuvwxyz:N-Z\\\n*:Other\\Rest\\\n";
// An extension list of a lone dot: every file is a candidate, whatever its name.
const char* const EVERY_FILE_CONFIG = "[PSID]\nEXT=.\n*:All\\\n";

struct ModeRun {
    std::vector<std::string> words;
    const char* config = CONFIG;  // TidyInfo.cfg, with the state file, beside the program (nullptr: neither)
    bool collect_folder = false;  // "temp" beside the program
    int runs = 1;                 // further runs go over what the first one left
};

std::string label_of(const ModeRun& m) {
    std::string label;
    for (const auto& w : m.words) label += (label.empty() ? "" : " ") + w;
    if (!m.config) label += " (no cfg)";
    if (m.config == EVERY_FILE_CONFIG) label += " (every file)";
    if (m.collect_folder) label += " (temp)";
    return label;
}

// Every mode over the tree, and the program folder as each one finds it.
const ModeRun MODES[] = {
    {{"scan"}},
    {{"scand"}},
    {{"scannew"}},
    {{"scannewd"}},
    {{"scannewd", "deep", "logmsgs", "quiet"}, nullptr},
    {{"list"}},
    {{"listd"}},
    {{"listd"}, EVERY_FILE_CONFIG},
    {{"rename"}, nullptr},
    {{"move"}},
    {{"inplace"}, CONFIG, false, 2},
    {{"inplace"}, EVERY_FILE_CONFIG, false, 2},
    {{"rename", "dirs"}},
    {{"rename", "changes"}},
    {{"moveit"}, CONFIG, true},
    {{"moveit"}},
};

TEST(DamagedCollectionTree, HoldsEveryKindOfFileInSubFolders) {
    const Tree& t = tree();
    EXPECT_GE(t.files.size(), 250u);
    EXPECT_LE(t.files.size(), 600u);
    std::map<std::string, int> kinds;
    int below = 0;
    for (const auto& f : t.files) {
        if (f.first.find('/') != std::string::npos) below++;
        std::string lower = f.first;
        for (auto& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        for (const char* ext : {".sid", ".zip", ".rar", ".gz", ".1"})
            if (lower.size() > strlen(ext) && lower.compare(lower.size() - strlen(ext), strlen(ext), ext) == 0)
                kinds[ext]++;
    }
    for (const char* ext : {".sid", ".zip", ".rar", ".gz"}) EXPECT_GE(kinds[ext], 20) << ext;
    EXPECT_GE(kinds[".1"], 3);
    EXPECT_GE(below, 50);
}

// One mode over a fresh copy of the tree.
void run_mode(const ModeRun& mode) {
    const std::string label = label_of(mode);
    TidyRun run;
    for (const auto& f : tree().files) run.write(f.first, f.second);
    for (const auto& d : tree().folders) run.mkdir(d);
    if (mode.config) run.write_prog("TidyInfo.cfg", mode.config), run.write_prog("TidyPSID.db", tree().state_file);
    if (mode.collect_folder) fs::create_directories(run.prog_dir + "/temp");
    // The lists of an earlier run are the program's own, rewritten at will.
    auto before = all_files(run);
    for (auto it = before.begin(); it != before.end();) it = is_program_list(it->first) ? before.erase(it) : ++it;

    for (int pass = 1; pass <= mode.runs; pass++) {
        const std::string what = label + ", run " + std::to_string(pass);
        RunResult r = run.run(mode.words, "", HANG_LIMIT_S);
        ASSERT_FALSE(r.timed_out) << what << ": still running after " << HANG_LIMIT_S << " s";
        // moveit without its temp folder could not do its job, and says so.
        const int want_status = mode.words[0] == "moveit" && !mode.collect_folder ? 1 : 0;
        std::string failures;
        for (size_t at = 0, end; at < r.err.size(); at = end + 1) {
            end = r.err.find('\n', at);
            if (end == std::string::npos) end = r.err.size();
            std::string line = r.err.substr(at, end - at);
            if (line.find("Cannot") != std::string::npos || line.find("Could not") != std::string::npos ||
                line.find("Error creating") != std::string::npos || line.find("Path too long") != std::string::npos ||
                line.find("Cannot use") != std::string::npos)
                failures += line + "\n";
        }
        // A tune the run could not move (a name too long for a destination)
        // or a tune or archive it could not open (on Windows a name it cannot
        // hold) makes it fail too, said with the reason.
        const bool not_done = failures.find("left in place") != std::string::npos ||
                              failures.find("Cannot open ") != std::string::npos ||
                              r.err.find("Your filesystem seems to be corrupt") != std::string::npos;
        const int status_wanted = not_done ? 1 : want_status;
        ASSERT_EQ(r.status, status_wanted) << what << " (-1: killed by a signal)\n" << failures;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << "\n" << r.err.substr(0, 4000);
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << "\n" << r.err.substr(0, 4000);
        // The walk ran (under quiet its lines go to the message log only).
        const std::string said = r.out + (run.exists("PSIDMsgs.txt") ? run.read("PSIDMsgs.txt") : "");
        EXPECT_NE(said.find("Scanning ."), std::string::npos) << what << ": no walk\n" << r.out.substr(0, 2000);
        expect_every_file_kept(before, all_files(run), what);
    }
}

TEST(DamagedCollection, EveryModeEndsNormallyAndKeepsEveryFile) {
    for (const ModeRun& mode : MODES) run_mode(mode);
}

}  // namespace

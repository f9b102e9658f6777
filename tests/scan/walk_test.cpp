// The folder walk, the dispatch by name and the reading of plain files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "naming/filing_run.h"
#include "scan/walk.h"
#include "scan_fixture.h"
#include "support/forge.h"

using Walk = ScanFixture;

static std::string line_for(uint32_t crc, const std::string& bare) { return "\"" + crc_text(crc) + " " + bare + "\",\n"; }

TEST_F(Walk, NoscanMarkers) {
    EXPECT_FALSE(has_noscan_marker());
    put("_noscan.TidyPSIDX", "");
    put("_noscan", "");
    EXPECT_FALSE(has_noscan_marker());
    for (const char* marker : {"_noscan.Tidy", "_noscan.TidyPSID"}) {
        put(marker, "");
        EXPECT_TRUE(has_noscan_marker()) << marker;
        remove((dir + "/" + marker).c_str());
    }
    // A folder of that name is no marker.
    mkdir((dir + "/_noscan.Tidy").c_str(), 0755);
    EXPECT_FALSE(has_noscan_marker());
}

TEST_F(Walk, ReadsOnlyTheBytesTheFileHolds) {
    scan_mode();
    // The buffer still holds a longer tune when a shorter file is read:
    // only its own bytes are identified.
    load(forge_tune(unknown_crc(20), 4096));
    std::string small = forge_tune(unknown_crc(21), 300);
    put("small.sid", small);
    read_plain_file("small.sid");
    EXPECT_EQ(console(), line_for(unknown_crc(21), "small"));
    put("tiny.sid", small.substr(0, 100));
    read_plain_file("tiny.sid");
    EXPECT_EQ(console(), "Unrecognized image size in tiny.sid\n");
}

TEST_F(Walk, SizesOutsideTheGateAreRefusedUnread) {
    scan_mode();
    uint32_t before = TestBuffer.requested_size;
    // Sizes as the open file gives them: beyond 32 bits (a sparse file,
    // nothing of it read) and one byte short of the smallest tune.
    put("huge.sid", "");
    ASSERT_EQ(truncate((dir + "/huge.sid").c_str(), (int64_t{1} << 32) + 400), 0);
    put("short.sid", std::string(MIN_IMAGE_SIZE - 1, 'x'));
    read_plain_file("huge.sid");
    read_plain_file("short.sid");
    EXPECT_EQ(console(), "Unrecognized image size in huge.sid\nUnrecognized image size in short.sid\n");
    EXPECT_EQ(TestBuffer.requested_size, before);
    read_plain_file("gone.sid");
    EXPECT_EQ(console(), "Cannot open gone.sid\n");
    read_plain_file("other.txt");
    EXPECT_EQ(console(), "");
}

// The walk has its files sized by their first read: every size says what
// a file sized when opened says, at the gate's edges and at the page
// boundaries where the read alone cannot tell.
TEST_F(Walk, TheWalkJudgesEverySizeAsAnOpenAtItsTurn) {
    scan_mode();
    const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    put("a_empty.sid", "");
    put("b_short.sid", std::string(MIN_IMAGE_SIZE - 1, 'x'));
    put("c_huge.sid", "");
    ASSERT_EQ(truncate((dir + "/c_huge.sid").c_str(), (int64_t{1} << 32) + 400), 0);
    uint32_t i = 0;
    for (uint32_t size : {MIN_IMAGE_SIZE + 11, page, 2 * page, 2 * page + 1, MAX_IMAGE_SIZE, MAX_IMAGE_SIZE + 1}) {
        put("d" + std::to_string(i) + ".sid", forge_tune(unknown_crc(60 + i), size));
        i++;
    }
    put("e_text.sid", std::string(3 * page, 't'));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) read_plain_file(name.c_str());
    const std::string each = console(), each_log = scan_log();
    remove((dir + "/PSIDScan.txt").c_str());
    scan_folder(".");
    EXPECT_EQ(console(), each);
    EXPECT_EQ(scan_log(), each_log);
    EXPECT_EQ(std::count(each_log.begin(), each_log.end(), '\n'), 5) << each_log;
}

TEST_F(Walk, ArchivesAreNeverReadAsPlainFiles) {
    scan_mode();
    ExtensionList = ".sid.zip.rar.gz";
    std::string tune = forge_tune(unknown_crc(22), 600);
    for (const char* name : {"a.sid.zip", "b.RAR", "c.gz"}) put(name, tune);
    put("d.zip.sid", tune);
    scan_folder(".");
    console();
    EXPECT_EQ(scan_log(), line_for(unknown_crc(22), "d.zip"));
}

TEST_F(Walk, SubfoldersAnnouncedFromTheStartFolderAndCurrentFolderRestored) {
    scan_mode();
    Options.scan_dirs = 1;
    put("A/B/b.sid", forge_tune(unknown_crc(30), 400));
    put("A/a.sid", forge_tune(unknown_crc(31), 400));
    // Files after a sub-folder come under their own folder's heading again,
    // once, and only when something of that folder is shown.
    put("A/c.sid", forge_tune(unknown_crc(37), 400));
    put("A/d.sid", forge_tune(unknown_crc(38), 400));
    put("A/C2/notes.txt", "");
    put("A/C3/e.sid", forge_tune(unknown_crc(39), 400));
    put("A/C3/e.txt", "");
    put("A/Skip/_NoScan.TIDYPSID", "");  // markers count in any letter case
    put("A/Skip/s.sid", forge_tune(unknown_crc(32), 400));
    put("A/Skip/Deeper/d.sid", forge_tune(unknown_crc(33), 400));
    put(".hid/h.sid", forge_tune(unknown_crc(34), 400));
    put(".h.sid", forge_tune(unknown_crc(35), 400));
    put("_noscan.Tidy", "");  // no effect in the start folder
    put("z.sid", forge_tune(unknown_crc(36), 400));
    std::string here = get_current_folder();
    scan_folder(".");
    EXPECT_EQ(get_current_folder(), here);
    EXPECT_EQ(console(), line_for(unknown_crc(35), ".h") +
                             "Scanning ./A/*.sid\n" + line_for(unknown_crc(31), "A/a") +
                             "Scanning ./A/B/*.sid\n" + line_for(unknown_crc(30), "A/B/b") +
                             "Scanning ./A/*.sid\n" + line_for(unknown_crc(37), "A/c") +
                             "Scanning ./A/C2/*.sid\n" +
                             "Scanning ./A/C3/*.sid\n" + line_for(unknown_crc(39), "A/C3/e") +
                             "Scanning ./A/*.sid\n" + line_for(unknown_crc(38), "A/d") +
                             "Scanning ./A/Skip/*.sid\nSkipping ./A/Skip (noscan file found)\n" +
                             "Scanning ./*.sid\n" + line_for(unknown_crc(36), "z"));
}

TEST_F(Walk, SubfoldersOnlyInTheModesThatAskForThem) {
    put("Sub/s.txt", "");
    struct Case { int32_t RunOptions::*flag; Mode mode; bool walked; } cases[] = {
        {&RunOptions::scan_dirs, Mode::Scan, true}, {&RunOptions::list_dirs, Mode::List, true},
        {nullptr, Mode::Collect, true}, {&RunOptions::scan_new, Mode::Scan, false},
        {&RunOptions::deep, Mode::Scan, false}, {nullptr, Mode::Rename, false},
    };
    for (const auto& c : cases) {
        Options = RunOptions();
        Options.mode = c.mode;
        if (c.flag) Options.*c.flag = 1;
        scan_folder(".");
        bool announced = console().find("Scanning ./Sub/*.sid") != std::string::npos;
        EXPECT_EQ(announced, c.walked);
    }
}

TEST_F(Walk, SecondPassDispatchesOnlyParkedNames) {
    scan_mode();
    Options.scan_dirs = 1;
    put("Tune.sid", forge_tune(unknown_crc(50), 400));
    put("Tune{Tidy}1.sid", forge_tune(unknown_crc(51), 400));
    put("Sub/x{tidy}.sid", forge_tune(unknown_crc(52), 400));
    put("Sub/y{Tidy}.sid", forge_tune(unknown_crc(53), 400));
    filing_run().second_pass = 1;
    scan_folder(".");
    filing_run().second_pass = 0;
    EXPECT_EQ(console(), "Scanning ./Sub/*.sid\n" + line_for(unknown_crc(53), "Sub/y{Tidy}") + "Scanning ./*.sid\n" +
                             line_for(unknown_crc(51), "Tune{Tidy}1"));
}

TEST_F(Walk, AFolderThatCannotBeEnteredIsPassedOver) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not keep the walk out";
    scan_mode();
    Options.scan_dirs = 1;
    put("Locked/l.sid", forge_tune(unknown_crc(60), 400));
    put("m.sid", forge_tune(unknown_crc(61), 400));
    chmod((dir + "/Locked").c_str(), 0);
    scan_folder(".");
    chmod((dir + "/Locked").c_str(), 0755);  // so that the folder can be removed
    EXPECT_EQ(console(), "Scanning ./Locked/*.sid\nCannot enter ./Locked: the files in it are not looked at\n"
                         "Scanning ./*.sid\n" + line_for(unknown_crc(61), "m"));
}

TEST_F(Walk, TreesDeeperThanTheLongestPathAreWalkedAndLeft) {
    scan_mode();
    Options.scan_dirs = 1;
    // 60 levels of 100-character names: the current folder's path outgrows
    // what the system can report, and the walk must still find its way back.
    const int levels = 60;
    std::string name(100, 'd');
    auto put_here = [](const char* file, const std::string& bytes) {
        FILE* f = fopen(file, "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    };
    for (int i = 0; i < levels; i++) {
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
        // Listed after the sub-folder: found only when the walk came back
        // into this level, deep below any path the system reports.
        if (i == levels - 5) put_here("zz.sid", forge_tune(unknown_crc(72), 400));
        ASSERT_EQ(chdir(name.c_str()), 0);
    }
    put_here("t.sid", forge_tune(unknown_crc(70), 400));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    put("zz.sid", forge_tune(unknown_crc(71), 400));
    scan_folder(".");
    EXPECT_EQ(get_current_folder(), program_path(dir));
    std::string out = console();
    // Lines below the start folder name their whole path.
    size_t deepest = out.find(crc_text(unknown_crc(70)) + " ");
    size_t back_deep = out.find(crc_text(unknown_crc(72)) + " ");
    size_t back_top = out.find(line_for(unknown_crc(71), "zz"));
    ASSERT_NE(deepest, std::string::npos);
    ASSERT_NE(back_deep, std::string::npos);
    ASSERT_NE(back_top, std::string::npos);
    EXPECT_LT(deepest, back_deep);
    EXPECT_LT(back_deep, back_top);

    // Taken down level by level: no path to it is short enough to remove it whole.
    for (int i = 0; i < levels; i++) ASSERT_EQ(chdir(name.c_str()), 0);
    unlink("t.sid");
    for (int i = 0; i < levels; i++) {
        ASSERT_EQ(chdir(".."), 0);
        rmdir(name.c_str());
        unlink("zz.sid");
    }
}

namespace {

// Records what the walk tells, with the current folder at each call.
struct Recorder : WalkHandler {
    std::vector<std::string> events;
    std::map<std::string, std::string> told_in;  // name: the folder it was told in
    size_t most_told = 0;                         // told and not yet found, at most
    size_t told_unfound = 0;
    std::vector<std::string> faults;

    void entering(const std::string& shown) override { events.push_back("enter " + shown); }
    bool entered(FolderListing&) override { return true; }
    void coming(const char* name, FolderListing::Kind) override {
        events.push_back(std::string("coming ") + name);
        told_in[name] = get_current_folder();
        most_told = std::max(most_told, ++told_unfound);
    }
    void found(const char* name, FolderListing::Kind) override {
        events.push_back(std::string("found ") + name);
        EXPECT_EQ(told_in.count(name), 1u) << name << " found untold";
        EXPECT_EQ(told_in[name], get_current_folder()) << name << " told in another folder";
        told_unfound--;
    }
    void fault(WalkFault, const std::string& shown) override { faults.push_back(shown); }

    size_t at(const std::string& event) const {
        auto it = std::find(events.begin(), events.end(), event);
        return it == events.end() ? std::string::npos : static_cast<size_t>(it - events.begin());
    }
};

// Hands every tune on to the action and, before the first, changes the
// folder as another program might.
struct Meddler : TuneHandler {
    TuneHandler& action;
    std::function<void()> before_first;
    explicit Meddler(TuneHandler& a) : action(a) {}
    void take(Tune& tune) override {
        if (before_first) {
            auto meddle = before_first;
            before_first = nullptr;
            meddle();
        }
        action.take(tune);
    }
};

}  // namespace

TEST_F(Walk, EntriesAreToldAheadWithinTheirFolderAndNeverPastASubFolder) {
    const size_t files = WalkAhead + 4;
    char name[16];
    for (size_t i = 0; i < files; i++) {
        snprintf(name, sizeof name, "f%02zu.sid", i);
        put(name, "x");
    }
    put("M/m0.sid", "x");
    put(".h/h.sid", "x");  // hidden: not entered, so no stop
    put("n0.sid", "x");
    put("n1.txt", "x");
    Recorder walk;
    walk_folder(".", true, walk);
    EXPECT_TRUE(walk.faults.empty());
    EXPECT_EQ(walk.most_told, WalkAhead);
    EXPECT_EQ(walk.told_unfound, 0u);
    // Ahead of their turn: the first entries are all told before the first
    // is found, and none of them more than WalkAhead ahead.
    EXPECT_LT(walk.at("coming f15.sid"), walk.at("found f00.sid"));
    EXPECT_GT(walk.at("coming f16.sid"), walk.at("found f00.sid"));
    // Nothing after a sub-folder is told before the walk has been through it.
    EXPECT_LT(walk.at("found m0.sid"), walk.at("coming n0.sid"));
    EXPECT_LT(walk.at("found f19.sid"), walk.at("enter ./M"));
    EXPECT_EQ(walk.at("coming h.sid"), std::string::npos);
}

// Files changed while held open ahead are judged by what was opened, as if
// the change came after their open at their turn; files changed before they
// were opened ahead are handled as at their turn. No link is followed and
// no pipe waited on either way.
TEST_F(Walk, FilesChangedWhileInFlightAreReadAsOpenedOrAsAtTheirTurn) {
    scan_mode();
    const int files = static_cast<int>(WalkAhead) + 4;
    auto name_of = [](int i) {
        char name[16];
        snprintf(name, sizeof name, "a%02d.sid", i);
        return std::string(name);
    };
    for (int i = 0; i < files; i++) put(name_of(i), forge_tune(unknown_crc(80 + i), 400));
    put("elsewhere.txt", forge_tune(unknown_crc(120), 400));
    const int late_link = files - 2, late_pipe = files - 1;  // not yet opened when the first is read
    auto to_link = [&](int i) {
        std::string path = dir + "/" + name_of(i);
        unlink(path.c_str());
        ASSERT_EQ(symlink((dir + "/elsewhere.txt").c_str(), path.c_str()), 0);
    };
    auto to_pipe = [&](int i) {
        std::string path = dir + "/" + name_of(i);
        unlink(path.c_str());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    };
    TuneAction action(TestBuffer);
    Meddler meddler(action);
    meddler.before_first = [&] {
        unlink((dir + "/" + name_of(1)).c_str());
        to_link(2);
        to_pipe(3);
        to_link(late_link);
        to_pipe(late_pipe);
    };
    walk_collection(TestBuffer, meddler);
    std::string walked = console();

    std::string expected;
    for (int i = 0; i < late_link; i++) expected += line_for(unknown_crc(80 + i), name_of(i).substr(0, 3));
    for (int i : {late_link, late_pipe}) read_plain_file(name_of(i).c_str());
    expected += console();
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(expected.find(crc_text(unknown_crc(120))), std::string::npos);
}

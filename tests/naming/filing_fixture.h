// A fresh folder as start folder and current folder, a program folder
// inside it, and the run state of the filing code cleared, for tests that
// drive the filing and state routines directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/collection_places.h"
#include "config/sort_config.h"
#include "naming/filing_run.h"
#include "naming/held_folders.h"
#include "naming/move_journal.h"
#include "naming/rename.h"
#include "naming/sort_folders.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "scan/identify.h"
#include "support/tune_calls.h"
#include "support/console_capture.h"
#include "support/harness.h"

class FilingTest : public ::testing::Test {
protected:
    std::string dir;   // the start folder (native path)
    std::string prog;  // the program folder (native path)
    std::string fb;    // the fallback folder of the output files (native path)
    std::string saved_cwd;
    std::string saved_state;
    bool had_state = false;
    ConsoleCapture console_capture;

    void SetUp() override {
        dir = make_temp_folder("filing");
        prog = dir + "/prog";
        std::filesystem::create_directories(prog);
        // The per-user folder, the fallback: dir/state/TidyPSID.
        fb = dir + "/state/TidyPSID";
        if (const char* t = getenv("XDG_STATE_HOME")) {
            had_state = true;
            saved_state = t;
        }
        setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        saved_cwd = get_current_folder();
        ASSERT_TRUE(set_current_folder(program_path(dir)));
        reset_run_state();
        start_folder = program_path(dir);
        program_folder = program_path(prog) + PathSeparator;
        clear_places();
        close_journal();
        forget_held_folders();
        filing_run() = FilingRun();  // a new filing run
        reset_sort_config();
        init_catalogue();
    }

    void TearDown() override {
        close_journal();
        console_capture.stop();
        set_current_folder(saved_cwd);
        if (had_state)
            setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        remove_tree(dir);
    }

    // Console output of report_message from now on / up to now.
    void capture() {
        console_capture.start();
    }
    std::string captured() {
        std::string text = console_capture.take();
        console_capture.stop();
        return text;
    }

    void put(const std::string& rel, const std::string& bytes) { write_file(dir + "/" + rel, bytes); }
    std::string get(const std::string& rel) const { return read_file(dir + "/" + rel); }
    bool exists(const std::string& rel) const { return std::filesystem::exists(dir + "/" + rel); }

    // Every file below the start folder, the program and fallback folders left out.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            std::string rel = std::filesystem::relative(e.path(), dir).string();
            if (e.is_regular_file() && rel.rfind("prog/", 0) != 0 && rel.rfind("state/", 0) != 0 &&
                rel != "PSIDJournal.tsv") out[rel] = read_file(e.path().string());
        }
        return out;
    }

    // A rule of the sorting table, as the loader would leave it.
    // A loaded rule; its folder written with "\\" between levels, as in
    // TidyInfo.cfg, stored with the system's separator as loading does.
    static void set_rule(int i, const std::string& pattern, const std::string& folder, const std::string& ext = "",
                         int counted = 1) {
        SortRules[i].pattern = pattern;
        SortRules[i].folder = folder;
        for (char& c : SortRules[i].folder)
            if (c == '\\') c = PathSeparator;
        SortRules[i].extension = ext;
        SortRules[i].counted = counted;
        SortConfigLoaded = true;
    }
};

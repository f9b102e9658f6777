// A fresh start folder, default switches and an image buffer for the unit
// tests of identification and the walk; the console is captured.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "config/sort_config.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "scan/identify.h"
#include "support/tune_calls.h"
#include "support/console_capture.h"
#include "support/harness.h"

class ScanFixture : public ::testing::Test {
protected:
    std::string dir, old_cwd;

    void SetUp() override {
        old_cwd = get_current_folder();
        dir = make_temp_folder("scan");
        ASSERT_TRUE(set_current_folder(program_path(dir)));
        reset_run_state();
        start_folder = program_path(dir);
        ExtensionList = ".sid";
        TestBuffer.ensure(0x1FFFF);
        console_capture.start();
    }

    void TearDown() override {
        console_capture.stop();
        close_scan_log();
        set_current_folder(old_cwd);
        remove_tree(dir);
        reset_run_state();
        TestBuffer.release();
        ExtensionList = ".sid";
    }

    // Everything printed since the last call.
    std::string console() {
        return console_capture.take();
    }

    // The scan log as written so far.
    std::string scan_log() {
        close_scan_log();
        return read_file(dir + "/PSIDScan.txt");
    }

    void put(const std::string& name, const std::string& bytes) { write_file(dir + "/" + name, bytes); }

    // Places bytes in TestBuffer as a reader would.
    void load(const std::string& bytes) {
        TestBuffer.ensure(static_cast<uint32_t>(bytes.size()));
        memcpy(TestBuffer.heap_block, bytes.data(), bytes.size());
    }

    void scan_mode(bool scan_new = false, bool deep = false) {
        Options.mode = Mode::Scan;
        Options.scan_new = scan_new;
        Options.deep = deep;
    }

private:
    ConsoleCapture console_capture;
};

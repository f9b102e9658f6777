// Records put in order in bounded memory, checked against std::sort of the
// same records, with and without scratch files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/spill_sort.h"
#include "support/harness.h"

namespace {

int compare_bytes(const char* a, size_t a_length, const char* b, size_t b_length) {
    int c = memcmp(a, b, std::min(a_length, b_length));
    if (c != 0) return c;
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// Points the system's folder for temporary files somewhere else while it lives.
class TempFolderSetting {
public:
    explicit TempFolderSetting(const std::string& folder) {
        for (const char* name : Names) {
            const char* value = getenv(name);
            old_.push_back(value ? std::string(value) : std::string());
            set(name, folder);
        }
    }
    ~TempFolderSetting() {
        for (size_t i = 0; i < old_.size(); i++) set(Names[i], old_[i]);
    }

private:
    static constexpr const char* Names[] = {"TMPDIR", "TMP", "TEMP"};
    static void set(const char* name, const std::string& value) {
#ifdef _WIN32
        _putenv_s(name, value.c_str());
#else
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
#endif
    }
    std::vector<std::string> old_;
};

// Short and empty records, many equal ones, and records longer than a
// block, a read buffer and the budget, some with NUL bytes inside.
std::vector<std::string> mixed_records() {
    std::mt19937 random(27);
    std::vector<std::string> records;
    for (int i = 0; i < 3000; i++) {
        size_t length = random() % 12;
        if (i % 500 == 7) length = 5000 + random() % 20000;
        std::string r;
        for (size_t k = 0; k < length; k++) r += static_cast<char>("ab\0z\xff"[random() % 5]);
        records.push_back(r);
    }
    records.insert(records.end(), 40, "same");
    records.insert(records.end(), 10, "");
    return records;
}

std::vector<std::string> read_all(SpillSort& sort) {
    std::vector<std::string> got;
    const char* record;
    size_t length;
    while (sort.next(&record, &length)) got.emplace_back(record, length);
    return got;
}

class SpillSortTest : public InTempFolder {};

TEST_F(SpillSortTest, GivesEveryRecordInOrderAtAnyBudget) {
    const std::vector<std::string> records = mixed_records();
    std::vector<std::string> want = records;
    std::sort(want.begin(), want.end());
    // All held; a few runs; a run of a record or two each; each of them
    // with the records held written out before reading.
    struct Case {
        size_t budget;
        bool spill_all;
    } cases[] = {{size_t(64) << 20, false}, {size_t(16) << 10, false}, {1, false},
                 {size_t(64) << 20, true},  {size_t(16) << 10, true},  {1, true}};
    for (const Case& c : cases) {
        size_t budget = c.budget;
        bool spill_all = c.spill_all;
        SCOPED_TRACE(std::to_string(budget) + (spill_all ? " all spilled" : ""));
        SpillSort sort(compare_bytes, budget);
        for (const std::string& r : records) sort.add(r.data(), r.size());
        EXPECT_EQ(sort.count(), records.size());
        if (spill_all) sort.spill_all();
        sort.finish();
        EXPECT_EQ(read_all(sort), want);
        EXPECT_FALSE(sort.failed());
        // Read again from the first, after a partial read too.
        sort.finish();
        const char* record;
        size_t length;
        ASSERT_TRUE(sort.next(&record, &length));
        sort.finish();
        EXPECT_EQ(read_all(sort), want);

        sort.clear();
        EXPECT_EQ(sort.count(), 0u);
        for (const char* r : {"b", "a", "c"}) sort.add(r, 1);
        sort.finish();
        EXPECT_EQ(read_all(sort), (std::vector<std::string>{"a", "b", "c"}));
    }
}

// Equal records come out in the order they were added, across runs too.
TEST_F(SpillSortTest, EqualRecordsKeepTheirOrder) {
    auto first_byte = [](const char* a, size_t, const char* b, size_t) { return a[0] - b[0]; };
    SpillSort sort(first_byte, 40);
    std::vector<std::string> records;
    for (int i = 0; i < 200; i++) records.push_back(std::string(1, "kjx"[i % 3]) + std::to_string(i));
    for (const std::string& r : records) sort.add(r.data(), r.size());
    std::vector<std::string> want = records;
    std::stable_sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) { return a[0] < b[0]; });
    sort.finish();
    EXPECT_EQ(read_all(sort), want);
}

TEST_F(SpillSortTest, WithoutAScratchFileAllIsHeld) {
    TempFolderSetting missing(program_path(dir + "/nothere"));
    ASSERT_EQ(open_scratch_file(), nullptr);
    const std::vector<std::string> records = mixed_records();
    std::vector<std::string> want = records;
    std::sort(want.begin(), want.end());
    SpillSort sort(compare_bytes, 256);
    for (const std::string& r : records) sort.add(r.data(), r.size());
    sort.finish();
    EXPECT_EQ(read_all(sort), want);
    EXPECT_FALSE(sort.failed());
}

TEST_F(SpillSortTest, ScratchFileReadsBackAndLeavesNothingBehind) {
    make_folder(program_path(dir + "/tmp"));
    TempFolderSetting here(program_path(dir + "/tmp"));
    FILE* file = open_scratch_file();
    ASSERT_NE(file, nullptr);
    std::string bytes(100000, 'q');
    bytes[70000] = 'r';
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(tell_file(file), 100000);
    ASSERT_TRUE(seek_file(file, 70000, SEEK_SET));
    EXPECT_EQ(fgetc(file), 'r');
    fclose(file);
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/tmp"));
}

}  // namespace

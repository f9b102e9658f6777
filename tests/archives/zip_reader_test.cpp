// The ZIP reader: members read back byte for byte (checked against unzip as
// an independent reader), the end record search, and every refusal with its
// console message and its Tidy_ZIP line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "archives/zip_reader.h"
#include "scan/archive_members.h"
#include "platform/platform.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/archive_fixtures.h"
#include "support/harness.h"

namespace {

const char* CORRUPT = "The zipfile seems to be corrupt, please check it";
const char* UNSUPPORTED = "The format of this zipfile is not supported, please recompress it";

std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string text_bytes(size_t n) {
    std::string s;
    while (s.size() < n) s += "SID tune data, repeated so that deflate has something to do. ";
    s.resize(n);
    return s;
}

// Every test works in a fresh folder that also serves as start_folder, so
// the error log lands there.
class ZipReader : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        dir = make_temp_folder("zipreader");
        reset_run_state();
        start_folder = program_path(dir);
    }
    void TearDown() override {
        reset_run_state();
        remove_tree(dir);
    }

    std::string put(const std::string& name, const std::string& bytes) {
        write_file(dir + "/" + name, bytes);
        return dir + "/" + name;
    }
    std::string error_log() {
        uint64_t size = 0;
        if (!file_size(dir + "/Tidy_ZIP.txt", &size)) return "";
        return read_file(dir + "/Tidy_ZIP.txt");
    }

    // Reads every member; name -> bytes. Fails the test on any reader error.
    std::vector<std::pair<std::string, std::string>> read_all(const std::string& path) {
        std::vector<std::pair<std::string, std::string>> out;
        ZipArchive* a = nullptr;
        EXPECT_EQ(zip_open(path.c_str(), &a), ArchiveStatus::Ok) << path;
        ZipEntry* e = nullptr;
        while (a && zip_next(a, &e) == ArchiveStatus::Ok) {
            std::string bytes(e->uncompressed_size, '\0');
            EXPECT_EQ(zip_read(a, e, reinterpret_cast<unsigned char*>(&bytes[0])), ArchiveStatus::Ok) << e->name;
            out.emplace_back(e->name, bytes);
        }
        zip_close(a);
        return out;
    }

    // Opens the archive and reads its first member as the scanner does,
    // reporting a failure; the failure, with the call that failed.
    struct Failure {
        std::string call;
        ArchiveError error;
    };
    Failure read_first(const std::string& path) {
        ZipArchive* a = nullptr;
        Failure f{"open", {}};
        if (zip_open(path.c_str(), &a) == ArchiveStatus::Ok) {
            ZipEntry* e = nullptr;
            f.call = "next";
            if (zip_next(a, &e) == ArchiveStatus::Ok) {
                std::vector<unsigned char> buf(static_cast<size_t>(e->uncompressed_size) + 1);
                f.call = "read";
                if (zip_read(a, e, buf.data()) == ArchiveStatus::Ok) f.call = "none";
            }
        }
        if (a) {
            f.error = zip_error(a);
            report_zip_error(path.c_str(), f.error);
        }
        zip_close(a);
        return f;
    }
};

TEST_F(ZipReader, MembersReadBackAsUnzipSeesThem) {
    // Stored and deflated members, an empty one, one larger than an input
    // chunk that does not compress (several 32 KiB chunks), and one that
    // compresses well; extra fields of different lengths in the local header
    // and the directory record.
    ZipSpec spec;
    auto add = [&](const std::string& name, const std::string& data, uint16_t method) {
        ZipMemberSpec m;
        m.name = name;
        m.data = data;
        m.method = method;
        spec.members.push_back(m);
        return &spec.members.back();
    };
    add("stored.sid", text_bytes(1000), 0);
    add("deflated.sid", text_bytes(5000), 8)->local_extra = std::string(7, 'x');
    add("empty.txt", "", 8);
    add("noise.bin", random_bytes(100000, 7), 8)->dir_extra = std::string(12, 'y');
    add("big.txt", text_bytes(300000), 8)->comment = "a member comment";
    add("dir/inner.sid", random_bytes(3000, 9), 0);
    std::string path = put("mixed.zip", build_zip(spec));

    auto got = read_all(path);
    ASSERT_EQ(got.size(), spec.members.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].first, spec.members[i].name);
        EXPECT_TRUE(got[i].second == spec.members[i].data) << spec.members[i].name;
        if (have_program("unzip")) {
            EXPECT_TRUE(unzip_member(path, spec.members[i].name) == got[i].second) << spec.members[i].name;
        }
    }
    EXPECT_EQ(error_log(), "");
}

TEST_F(ZipReader, ArchivesOfOtherWritersReadBack) {
    std::vector<std::pair<std::string, std::string>> files = {
        {"one.sid", text_bytes(4000)}, {"two.sid", random_bytes(70000, 3)}, {"three.txt", ""}};
    for (const auto& f : files) put(f.first, f.second);

    std::vector<std::string> archives;
    if (have_program("zip")) {
        int status = 0;
        run_command("cd " + shell_quote(dir) + " && zip -q -X byzip.zip one.sid two.sid three.txt", &status);
        ASSERT_EQ(status, 0);
        archives.push_back(dir + "/byzip.zip");
    }
    if (have_program("python3")) {
        int status = 0;
        run_command("cd " + shell_quote(dir) +
                        " && python3 -c \"import zipfile\n"
                        "z = zipfile.ZipFile('bypython.zip', 'w', zipfile.ZIP_DEFLATED)\n"
                        "z.write('one.sid'); z.write('two.sid', compress_type=zipfile.ZIP_STORED)\n"
                        "z.write('three.txt'); z.comment = b'made for a test'; z.close()\"",
                    &status);
        ASSERT_EQ(status, 0);
        archives.push_back(dir + "/bypython.zip");
    }
    if (archives.empty()) GTEST_SKIP() << "neither zip nor python3 present";
    for (const std::string& path : archives) {
        auto got = read_all(path);
        ASSERT_EQ(got.size(), files.size()) << path;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].first, files[i].first);
            EXPECT_TRUE(got[i].second == files[i].second) << path << " " << files[i].first;
            if (have_program("unzip")) {
                EXPECT_TRUE(unzip_member(path, got[i].first) == got[i].second);
            }
        }
    }
}

TEST_F(ZipReader, EndRecordFoundBehindLongComments) {
    // Comments that push the record out of the first window, past several
    // doublings, and to the very start of a short file's window.
    for (size_t comment : {0u, 2000u, 2027u, 2100u, 10000u, 65535u}) {
        ZipSpec spec;
        ZipMemberSpec m;
        m.name = "t.sid";
        m.data = text_bytes(600);
        spec.members.push_back(m);
        spec.comment = std::string(comment, 'c');
        std::string path = put("comment.zip", build_zip(spec));
        auto got = read_all(path);
        ASSERT_EQ(got.size(), 1u) << comment;
        EXPECT_TRUE(got[0].second == m.data) << comment;
    }
    EXPECT_EQ(error_log(), "");
}

TEST_F(ZipReader, DamagedStoredDataIsReturnedUnchecked) {
    ZipMemberSpec m;
    m.name = "t.sid";
    m.data = text_bytes(500);
    m.method = 0;
    m.crc = 0x12345678;  // wrong on purpose: CRCs are never verified
    ZipSpec spec;
    spec.members.push_back(m);
    auto got = read_all(put("crc.zip", build_zip(spec)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].second == m.data);
}

TEST_F(ZipReader, DirectoryWalkEndsAtTheDirectorySize) {
    // The record counts of the end record are not what ends the walk.
    ZipSpec spec;
    for (const char* n : {"a.sid", "b.sid", "c.sid"}) {
        ZipMemberSpec m;
        m.name = n;
        m.data = n;
        spec.members.push_back(m);
    }
    spec.records_on_disk = 1;
    spec.total_records = 1;
    EXPECT_EQ(read_all(put("counts.zip", build_zip(spec))).size(), 3u);
}

struct BadCase {
    const char* what;
    std::function<std::string()> bytes;
    const char* step;
    const char* advice;
    const char* call;  // the call that fails: open, next or read
    ArchiveStatus status;
};

ZipSpec one_member(std::function<void(ZipMemberSpec&)> change, std::function<void(ZipSpec&)> change_spec = nullptr) {
    ZipSpec spec;
    ZipMemberSpec m;
    m.name = "tune.sid";
    m.data = text_bytes(3000);
    change(m);
    spec.members.push_back(m);
    if (change_spec) change_spec(spec);
    return spec;
}

TEST_F(ZipReader, BadArchivesAreReportedOnConsoleAndInTheLog) {
    std::vector<BadCase> cases = {
        {"zero bytes", [] { return std::string(); }, "Empty file", CORRUPT, "open", ArchiveStatus::NotArchive},
        {"ten bytes", [] { return std::string("PK\x05\x06xxxxxx", 10); }, "Reading ECD", CORRUPT, "open", ArchiveStatus::Corrupt},
        {"no end record", [] { return text_bytes(5000); }, "Reading ECD", CORRUPT, "open", ArchiveStatus::NotArchive},
        {"no end record after a ZIP's start", [] { return std::string("PK\x03\x04", 4) + text_bytes(5000); },
         "Reading ECD", CORRUPT, "open", ArchiveStatus::Corrupt},
        {"no entries", [] { return build_zip(ZipSpec()); }, "Cannot span disks", UNSUPPORTED, "open", ArchiveStatus::Unsupported},
        {"spanned", [] { return build_zip(one_member([](ZipMemberSpec&) {}, [](ZipSpec& s) { s.this_disk = 1; })); },
         "Cannot span disks", UNSUPPORTED, "open", ArchiveStatus::Unsupported},
        {"records on disk differ",
         [] { return build_zip(one_member([](ZipMemberSpec&) {}, [](ZipSpec& s) { s.records_on_disk = 2; })); },
         "Cannot span disks", UNSUPPORTED, "open", ArchiveStatus::Unsupported},
        {"directory past the end",
         [] { return build_zip(one_member([](ZipMemberSpec&) {}, [](ZipSpec& s) { s.directory_size = 100000; })); },
         "Reading central directory", CORRUPT, "open", ArchiveStatus::Corrupt},
        {"directory offset past the end",
         [] { return build_zip(one_member([](ZipMemberSpec&) {}, [](ZipSpec& s) { s.directory_offset = 0xFFFFFFF0u; })); },
         "Reading central directory", CORRUPT, "open", ArchiveStatus::Corrupt},
        {"name length past the directory",
         [] { return build_zip(one_member([](ZipMemberSpec& m) { m.name_length = 9; })); },
         "Invalid filename length in directory", CORRUPT, "next", ArchiveStatus::Corrupt},
        {"record cut short",
         [] { return build_zip(one_member([](ZipMemberSpec&) {}, [](ZipSpec& s) { s.directory_size = 40; })); },
         "Invalid filename length in directory", CORRUPT, "next", ArchiveStatus::Corrupt},
        {"method 12", [] { return build_zip(one_member([](ZipMemberSpec& m) { m.method = 12; })); },
         "Compression method unsupported", UNSUPPORTED, "read", ArchiveStatus::Unsupported},
        {"version 64", [] { return build_zip(one_member([](ZipMemberSpec& m) { m.version_needed = 64; })); },
         "Version too new", UNSUPPORTED, "read", ArchiveStatus::Unsupported},
        {"member on disk 1", [] { return build_zip(one_member([](ZipMemberSpec& m) { m.disk_start = 1; })); },
         "Cannot span disks", UNSUPPORTED, "read", ArchiveStatus::Unsupported},
        {"stored sizes differ",
         [] {
             return build_zip(one_member([](ZipMemberSpec& m) {
                 m.method = 0;
                 m.uncompressed_size = 2999;
             }));
         },
         "Wrong uncompressed size in store compression", CORRUPT, "read", ArchiveStatus::Corrupt},
        {"local header outside the file",
         [] { return build_zip(one_member([](ZipMemberSpec& m) { m.local_header_offset = 0x7FFFFF00u; })); },
         "Reading header", CORRUPT, "read", ArchiveStatus::Corrupt},
        {"local header at 4 GiB",
         [] { return build_zip(one_member([](ZipMemberSpec& m) { m.local_header_offset = 0xFFFFFFFFu; })); },
         "Reading header", CORRUPT, "read", ArchiveStatus::Corrupt},
        {"stored data past the end",
         [] {
             return build_zip(one_member([](ZipMemberSpec& m) {
                 m.method = 0;
                 m.compressed_size = m.uncompressed_size = 1u << 20;
             }));
         },
         "Reading compressed data", CORRUPT, "read", ArchiveStatus::Corrupt},
        {"deflate cut short",
         [] {
             return build_zip(one_member([](ZipMemberSpec& m) {
                 std::string packed = deflate_raw(m.data);
                 m.raw = packed.substr(0, packed.size() / 2);
             }));
         },
         "Inflating compressed data", CORRUPT, "read", ArchiveStatus::Corrupt},
        {"deflate data corrupt",
         [] { return build_zip(one_member([](ZipMemberSpec& m) { m.raw = std::string(300, '\xff'); })); },
         "Inflating compressed data", CORRUPT, "read", ArchiveStatus::Corrupt},
        {"deflate data past the end of the file",
         [] { return build_zip(one_member([](ZipMemberSpec& m) { m.compressed_size = 1u << 20; })); },
         "Inflating compressed data", CORRUPT, "read", ArchiveStatus::Corrupt},
        {"compressed size 0", [] { return build_zip(one_member([](ZipMemberSpec& m) { m.compressed_size = 0; })); },
         "Inflating compressed data", CORRUPT, "read", ArchiveStatus::Corrupt},
        {"more output than declared",
         [] { return build_zip(one_member([](ZipMemberSpec& m) { m.uncompressed_size = 2000; })); },
         "Inflating compressed data", CORRUPT, "read", ArchiveStatus::Corrupt},
        {"less output than declared",
         [] { return build_zip(one_member([](ZipMemberSpec& m) { m.uncompressed_size = 3001; })); },
         "Inflating compressed data", CORRUPT, "read", ArchiveStatus::Corrupt},
        {"compressed bytes left over",
         [] {
             return build_zip(one_member([](ZipMemberSpec& m) {
                 m.raw = deflate_raw(m.data) + std::string(40000, 'z');
             }));
         },
         "Inflating compressed data", CORRUPT, "read", ArchiveStatus::Corrupt},
    };
    for (const BadCase& c : cases) {
        std::string path = put("bad.zip", c.bytes());
        remove((dir + "/Tidy_ZIP.txt").c_str());
        testing::internal::CaptureStderr();
        const Failure result = read_first(path);
        std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.call, c.call) << c.what;
        EXPECT_EQ(result.error.status, c.status) << c.what;
        const std::string& shown = path;  // messages name the archive as it was given
        EXPECT_EQ(console, "Error in zipfile " + shown + "\n" + c.advice + "\n") << c.what;
        EXPECT_EQ(error_log(), "Error in zipfile " + shown + ": " + c.step + "\n") << c.what;
        EXPECT_STREQ(result.error.step, c.step) << c.what;
    }
}

// Version 2.0, and a system byte in the high half of "version needed" (as
// some writers of 7-Zip's family put there): deflate does not depend on it.
TEST_F(ZipReader, VersionTwentyAndAnySystemByteAreRead) {
    for (const uint8_t host : {0, 3, 11}) {
        auto got = read_all(put("v20.zip", build_zip(one_member([host](ZipMemberSpec& m) {
                                    m.version_needed = 20;
                                    m.host_needed = host;
                                }))));
        ASSERT_EQ(got.size(), 1u) << int(host);
        EXPECT_EQ(got[0].second, text_bytes(3000)) << int(host);
    }
}

// Errors are failures: said on standard error and in the message log,
// quiet or not.
TEST_F(ZipReader, QuietStillSaysErrorsOnStandardError) {
    Options.quiet = 1;
    Options.logmsgs = 1;
    std::string path = put("empty.zip", "");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_first(path).call, "open");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err.find("Error in zipfile " + path + "\n"), 0u) << err;
    EXPECT_EQ(error_log(), "Error in zipfile " + path + ": Empty file\n");
    close_message_log();
    EXPECT_EQ(read_file(dir + "/PSIDMsgs.txt"), err);
}

TEST_F(ZipReader, ErrorLogGrowsLineByLine) {
    std::string path = put("x.zip", "0123456789");
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_first(path).call, "open");
    EXPECT_EQ(read_first(path).call, "open");
    testing::internal::GetCapturedStderr();
    std::string line = "Error in zipfile " + path + ": Reading ECD\n";
    EXPECT_EQ(error_log(), line + line);
}

TEST_F(ZipReader, MissingFileIsAFileSystemError) {
    std::string path = dir + "/absent.zip";
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_first(path).call, "open");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error in zipfile " + path + "\nYour filesystem seems to be corrupt, please check it\n");
    EXPECT_EQ(error_log(), "Error in zipfile " + path + ": Opening for reading\n");
}

}  // namespace

// Which names are archives of which kind, and the extension a renamed one keeps.
#include "archives/archive_kinds.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ArchiveNames, EveryNameMeansItsKindInAnyCase) {
    struct Case {
        const char* name;
        const char* extension;  // nullptr: no archive
        ArchiveKind kind;
    } cases[] = {
        {"a.tbz", ".tbz", ArchiveKind::Tar},        {"A.TBZ", ".tbz", ArchiveKind::Tar},
        {"a.tbz2", ".tbz2", ArchiveKind::Tar},      {"a.tar.gz", ".tar.gz", ArchiveKind::Tar},
        {"a.gz", ".gz", ArchiveKind::Gz},           {"set.part2.rar", ".rar", ArchiveKind::Rar},
        {"a.7z", ".7z", ArchiveKind::SevenZip},     {"a.tbz.sid", nullptr, ArchiveKind::Tar},
        {"set.r00", nullptr, ArchiveKind::Rar},
    };
    for (const Case& c : cases) {
        const ArchiveName* row = archive_name_of(c.name);
        if (!c.extension) {
            EXPECT_EQ(row, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_STREQ(row->extension, c.extension) << c.name;
        EXPECT_EQ(row->kind, c.kind) << c.name;
    }
}

}  // namespace

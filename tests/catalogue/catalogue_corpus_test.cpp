// The catalogue of HVSC 43 (release43) against the real tune corpus it was
// made from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "catalogue/catalogue.h"
#include "scan/identify.h"
#include "support/corpus.h"
#include "support/catalogue_choice.h"
#include "support/forge.h"
#include "support/harness.h"

namespace fs = std::filesystem;

TEST(CatalogueCorpus, EverySelectedTuneIsFoundByItsCrc) {
    SKIP_WITHOUT_CORPUS(dir);
    use_release_catalogue_for_test(43);
    int files = 0;
    std::set<int> found;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        if (!item.is_regular_file()) continue;
        std::string rel = fs::relative(item.path(), dir).generic_string();
        if (rel.compare(0, 14, "DEMOS/UNKNOWN/") == 0) continue;
        std::string bytes = read_file(item.path().string());
        if (bytes.compare(0, 4, "PSID") != 0 && bytes.compare(0, 4, "RSID") != 0) continue;
        files++;
        // Identification takes it: the size gate lets every real tune pass.
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_TRUE(has_tune_magic(b, static_cast<uint32_t>(bytes.size())) && tune_size_accepted(b, bytes.size()))
            << rel << ", " << bytes.size() << " bytes";
        int index = find_entry_by_crc_text(crc_text(tune_crc_of(bytes)).c_str());
        EXPECT_GE(index, 0) << rel;
        found.insert(index);
    }
    EXPECT_EQ(files, 30366);
    EXPECT_EQ(found.size(), static_cast<size_t>(CatalogueSize));

    // The two files that share a CRC make one entry, named from the first.
    int shared = find_entry_by_crc_text("49f5ad1e");
    ASSERT_GE(shared, 0);
    EXPECT_EQ(std::string(catalogue_name(shared)), "10th Dan (end) (Jon Wells) (1996 Jon Wells)");
    use_catalogue(nullptr);
}

TEST(CatalogueCorpus, GeneratorRebuildsTheCommittedDataByteForByte) {
    SKIP_WITHOUT_CORPUS(dir);
    std::string out = make_temp_folder("catalogue");
    std::string cmd = std::string("'") + TIDY_BINARY_DIR + "/hvsc_catalogue' '" + dir + "' '" + out +
                      "/catalogue.txt' 2>'" + out + "/report'";
    int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << read_file(out + "/report");
    std::string made = read_file(out + "/catalogue.txt");
    std::string committed = read_file(std::string(TIDY_SOURCE_DIR) + "/catalogue/data/catalogue.txt");
    EXPECT_EQ(made.size(), committed.size());
    EXPECT_TRUE(made == committed) << "the generator's output differs from catalogue/data/catalogue.txt";
    remove_tree(out);
}

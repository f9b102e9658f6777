#include "support/catalogue_choice.h"

#include <gtest/gtest.h>

#include <map>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/release_catalogue.h"

void use_release_catalogue_for_test(int release) {
    static std::map<int, CatalogueFile> made;
    auto it = made.find(release);
    if (it == made.end()) {
        it = made.emplace(release, CatalogueFile()).first;
        ASSERT_TRUE(make_release_catalogue(release, &it->second)) << release;
    }
    use_release_catalogue(&it->second, release);
}

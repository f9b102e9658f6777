// The name rules of the catalogue: every rule, the order in which a name
// breaking several of them is reported, and texts that only look like tags.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/canonical_name.h"

TEST(CanonicalName, NameFaultsInTheOrderOfTheRules) {
    const char* const Length = "length outside 2..106";
    const char* const Printable = "character outside printable ASCII";
    const char* const FileName = "character no file name may hold";
    const char* const Ends = "leading or trailing blank or dot";
    const char* const Tag = "a text the program reads as a tag";
    struct Case {
        std::string name;
        const char* fault;  // nullptr: a sound name
    };
    const Case cases[] = {
        {"Ok", nullptr},
        {std::string(106, 'x'), nullptr},
        {"Title (Author) (1990 Soft) [a1]", nullptr},
        {"x", Length},
        {std::string(107, 'x'), Length},
        {std::string(200, '\x01'), Length},
        {"Tab\there", Printable},
        {"Caf\xe9", Printable},
        {"Del\x7f", Printable},
        {std::string("Nul\0x", 5), Printable},
        {"Beta: [h1] \xe4", Printable},  // the last fault of the name, but the first rule
        {"a/b", FileName},
        {"a\\b", FileName},
        {"What?", FileName},
        {"{x}", FileName},
        {"x|y", FileName},
        {"Why <?> [h1]", FileName},
        {" Lead", Ends},
        {"Trail.", Ends},
        {".[h1]", Ends},
        {"Ends [t ", Ends},
        {"Music [!]", Tag},
        {"Music [h1]", Tag},
        {"Music [t2]", Tag},
        {"Music [b1]", Tag},
        {"Music [o2]", Tag},
        {"Music (Parrot Hack)", Tag},
        {"ZZZ_Unclassed", Tag},
        {"Most [a1] then [b2]", Tag},
        // Texts that only look like tags.
        {"Music [!", nullptr},
        {"Music [H1]", nullptr},
        {"Music (Parrot Hack", nullptr},
        {"Music (Parrot hack)", nullptr},
        {"ZZ_ zzz_ ZZZ-", nullptr},
        {"Hubbard Zoids [a1]", nullptr},
    };
    for (const Case& c : cases) {
        const char* got = name_fault(c.name);
        if (!c.fault)
            EXPECT_EQ(got, nullptr) << "\"" << c.name << "\" refused: " << got;
        else
            EXPECT_STREQ(got ? got : "(sound)", c.fault) << "\"" << c.name << "\"";
    }
}

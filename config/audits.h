// Reports on the catalogue names and the sorting configuration.
#pragma once

#include <string>

int run_audits();

// The fields of one catalogue name as the field-split report sees them.
struct NameFields {
    std::string title, note, author, year, publisher, hvsc, tags;
    // Two " (" groups after the publisher and no ")" at all in the name.
    bool impossible = false;
};
NameFields split_name_fields(const std::string& name);

// The neighbour checks of one name against the name that follows it in the
// catalogue: the text to report (empty when both checks pass).
std::string check_neighbours(const std::string& name, const std::string& next);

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

// One name walked for the bracket reports: the outermost groups opened by
// `open`, one a line (when show is set), the count of bracket characters, and
// whether the groups fail to close.
struct GroupScan {
    std::string shown;
    long count = 0;
    bool unmatched = false;
};
GroupScan scan_groups(const char* name, char open, char close, bool show);

// The neighbour checks of one name against the name that follows it in the
// catalogue: the text to report (empty when both checks pass).
std::string check_neighbours(const std::string& name, const std::string& next);

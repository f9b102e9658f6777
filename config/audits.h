// Reports on the catalogue names and the sorting configuration.
#pragma once

#include <string>

int run_audits();

// The fields of one catalogue name as the field-split report sees them.
struct NameFields {
    std::string title, note, author, year, publisher, hvsc, tags;
};
NameFields split_name_fields(const std::string& name);

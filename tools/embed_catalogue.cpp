// Build step: turns catalogue/data/catalogue.txt into the compiled-in table.
//
//   embed_catalogue DATA_FILE OUT_CPP OUT_SIZE_HEADER
//
// Each data line is 8 lower-case hex digits, a blank and the canonical name.
// The table keeps the file's order; beside it goes an index of the CRCs in
// ascending order (ties by entry number) for the lookups, and the tally of
// the names' tags for the statistics line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/name_tags.h"

static bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: embed_catalogue DATA_FILE OUT_CPP OUT_SIZE_HEADER\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "embed_catalogue: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::string> entries;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        bool ok = line.size() >= 11 && line.size() <= 115 && line[8] == ' ' && line[9] > ' ';
        for (int i = 0; ok && i < 8; i++) ok = is_lower_hex(line[i]);
        for (size_t i = 9; ok && i < line.size(); i++) ok = line[i] >= 32 && line[i] < 127;
        if (!ok) {
            std::cerr << argv[1] << ":" << number << ": not a catalogue entry: " << line << "\n";
            return 1;
        }
        entries.push_back(line);
    }
    if (entries.empty()) {
        std::cerr << "embed_catalogue: no entries in " << argv[1] << "\n";
        return 1;
    }

    std::vector<std::pair<uint32_t, int32_t>> index;
    for (size_t i = 0; i < entries.size(); i++)
        index.emplace_back(static_cast<uint32_t>(std::stoul(entries[i].substr(0, 8), nullptr, 16)),
                           static_cast<int32_t>(i));
    std::sort(index.begin(), index.end());

    std::ofstream size_out(argv[3]);
    size_out << "// Generated from the catalogue data; do not edit.\n#pragma once\n\n"
             << "constexpr int BUILTIN_CATALOGUE_SIZE = " << entries.size() << ";\n";

    std::ofstream out(argv[2]);
    out << "// Generated from the catalogue data; do not edit.\n"
        << "#include \"catalogue/catalogue.h\"\n#include \"catalogue/catalogue_index.h\"\n\n"
        << "const char* const BuiltinCatalogue[BUILTIN_CATALOGUE_SIZE] = {\n";
    for (const auto& e : entries) {
        out << "    \"";
        for (char c : e) {
            if (c == '\\' || c == '"') out << '\\';
            out << c;
        }
        out << "\",\n";
    }
    out << "};\n\nconst CatalogueIndexEntry BuiltinCatalogueIndex[BUILTIN_CATALOGUE_SIZE] = {\n";
    char buf[64];
    for (const auto& p : index) {
        snprintf(buf, sizeof buf, "    {0x%08xu, %d},\n", p.first, p.second);
        out << buf;
    }
    out << "};\n";
    CatalogueTally tally;
    for (const auto& e : entries) tally_catalogue_name(e.c_str() + 9, tally);
    out << "\nconst CatalogueTally BuiltinCatalogueTally = {" << tally.redumps << ", " << tally.hacks << ", "
        << tally.bad << ", " << tally.unclassed << "};\n";
    return (out && size_out) ? 0 : 1;
}

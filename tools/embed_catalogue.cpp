// Build step: the compiled-in catalogue, made from the newest release of the
// release history data (catalogue/data/history.txt.gz) as makecat makes a
// catalogue over that release's tree (every tune, DEMOS/UNKNOWN included).
//
//   embed_catalogue HISTORY_DATA OUT_CPP OUT_SIZE_HEADER
//
// The table is one block of the entry texts in entry order (8 lower-case hex
// digits of the CRC, a blank, the canonical name, a zero byte each) and the
// length of each text with its zero byte, one byte an entry: the program
// finds its entries from those when it starts, so that the program file
// holds no table of pointers to relocate and a run touches no more of the
// texts than it reads. Beside it go an index of the CRCs in ascending order (ties by entry number) for
// the lookups, the tally of the names' tags for the statistics line, and the
// release number. A history that is not sound is refused with its line
// named, and nothing is written.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue_builder.h"
#include "catalogue/history_file.h"
#include "catalogue/history_image.h"
#include "catalogue/name_tags.h"
#include "catalogue/release_history.h"
#include "tools/string_literal.h"

namespace {

void drop_note(const std::string&) {}

// The text block as one string literal.
void write_text_block(std::ostream& out, const std::string& text) {
    out << "extern const char BuiltinCatalogueText[] =\n";
    write_string_literal(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    out << ";\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: embed_catalogue HISTORY_DATA OUT_CPP OUT_SIZE_HEADER\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "embed_catalogue: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text, error;
    HistoryData data;
    PackedHistory packed;
    if (!unpack_history_bytes(bytes.str(), &text, &error)) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    if (!parse_history(text, &data, &error)) {
        std::cerr << argv[1] << ":" << error << "\n";
        return 1;
    }
    if (data.releases.empty() || !pack_history(data, &packed, &error)) {
        std::cerr << argv[1] << ": " << (data.releases.empty() ? std::string("no release") : error) << "\n";
        return 1;
    }
    ReleaseHistory history(packed.image());
    int newest = history.release_count() - 1;
    CatalogueBuild built = history.release_catalogue(newest, {}, drop_note);
    if (!built.ok || built.entries.empty()) {
        std::cerr << argv[1] << ": release " << history.release_number(newest)
                  << " gives no sound catalogue\n";
        return 1;
    }

    std::string block;
    std::vector<unsigned> lengths;
    std::vector<std::pair<uint32_t, int32_t>> index;
    CatalogueTally tally;
    for (size_t i = 0; i < built.entries.size(); i++) {
        std::string line = catalogue_line(built.entries[i]);
        line.pop_back();  // the "\n"
        if (line.size() + 1 > 255) {
            std::cerr << argv[1] << ": an entry longer than 254 bytes: " << line << "\n";
            return 1;
        }
        lengths.push_back(static_cast<unsigned>(line.size() + 1));
        block += line;
        block += '\0';
        index.emplace_back(built.entries[i].crc, static_cast<int32_t>(i));
        tally_catalogue_name(line.c_str() + 9, tally);
    }
    std::sort(index.begin(), index.end());

    std::ostringstream size_out;
    size_out << "// Generated from the release history data; do not edit.\n#pragma once\n\n"
             << "constexpr int BUILTIN_CATALOGUE_SIZE = " << built.entries.size() << ";\n"
             << "constexpr int BUILTIN_CATALOGUE_RELEASE = " << history.release_number(newest) << ";\n"
             ;

    std::ostringstream out;
    out << "// Generated from the release history data; do not edit.\n"
        << "#include \"catalogue/catalogue.h\"\n#include \"catalogue/catalogue_index.h\"\n\n";
    write_text_block(out, block);
    out << "extern const unsigned char BuiltinCatalogueLengths[BUILTIN_CATALOGUE_SIZE] = {";
    for (size_t i = 0; i < lengths.size(); i++) out << (i % 24 ? " " : "\n    ") << lengths[i] << ",";
    out << "\n};\n\nconst CatalogueIndexEntry BuiltinCatalogueIndex[BUILTIN_CATALOGUE_SIZE] = {\n";
    char buf[64];
    for (const auto& p : index) {
        snprintf(buf, sizeof buf, "    {0x%08xu, %d},\n", p.first, p.second);
        out << buf;
    }
    out << "};\n\nconst CatalogueTally BuiltinCatalogueTally = {" << tally.redumps << ", " << tally.hacks << ", "
        << tally.bad << ", " << tally.unclassed << "};\n";

    std::ofstream cpp(argv[2], std::ios::binary), header(argv[3], std::ios::binary);
    cpp << out.str();
    header << size_out.str();
    cpp.close();
    header.close();
    if (!cpp || !header) {
        std::cerr << "embed_catalogue: cannot write " << argv[2] << " or " << argv[3] << "\n";
        std::remove(argv[2]);
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}

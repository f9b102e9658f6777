// Build step: turns catalogue/data/history.txt.gz into the compiled-in release
// history (the packed form of catalogue/history_image.h).
//
//   embed_history DATA_FILE OUT_CPP
//
// A data file that is not a sound history is refused with its line named,
// and nothing is written.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/history_file.h"
#include "catalogue/history_image.h"
#include "tools/string_literal.h"

namespace {

// Bytes as a named string literal.
void write_bytes(std::ostream& out, const char* name, const unsigned char* data, size_t size) {
    out << "static const char " << name << "[] =\n";
    write_string_literal(out, data, size);
    out << ";\n\n";
}

template <typename T>
void write_numbers(std::ostream& out, const char* type, const char* name, const std::vector<T>& v) {
    out << "static const " << type << " " << name << "[] = {";
    for (size_t i = 0; i < v.size(); i++) out << (i % 12 ? " " : "\n    ") << static_cast<unsigned long>(v[i]) << "u,";
    if (v.empty()) out << "0";
    out << "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: embed_history DATA_FILE OUT_CPP\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "embed_history: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    HistoryData data;
    std::string text, error;
    if (!unpack_history_bytes(bytes.str(), &text, &error)) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    if (!parse_history(text, &data, &error)) {
        std::cerr << argv[1] << ":" << error << "\n";
        return 1;
    }
    PackedHistory packed;
    if (!pack_history(data, &packed, &error)) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from the release history data; do not edit.\n"
        << "#include \"catalogue/release_history.h\"\n\nnamespace {\n\n";
    write_numbers(out, "uint16_t", "Releases", packed.releases);
    write_numbers(out, "uint32_t", "Crcs", packed.crcs);
    write_numbers(out, "uint32_t", "CrcOrder", packed.crc_order);
    write_bytes(out, "Digests", packed.digests.data(), packed.digests.size());
    write_numbers(out, "uint32_t", "DigestOrder", packed.digest_order);
    write_numbers(out, "uint16_t", "ReleaseSet", packed.release_set);
    write_bytes(out, "Sets", packed.sets.data(), packed.sets.size());
    write_numbers(out, "uint32_t", "Successors", packed.successors);
    write_numbers(out, "uint32_t", "BlockAt", packed.block_at);
    write_bytes(out, "Packed", packed.packed.data(), packed.packed.size());
    write_numbers(out, "uint32_t", "ReasonAt", packed.reason_at);
    write_numbers(out, "uint32_t", "HeaderChecks", packed.header_checks);
    write_bytes(out, "ReasonText", reinterpret_cast<const unsigned char*>(packed.reason_text.data()),
                packed.reason_text.size());
    out << "}  // namespace\n\nconst HistoryImage BuiltinHistory = {\n"
        << "    " << packed.releases.size() << "u, Releases,\n"
        << "    " << packed.crcs.size() << "u, Crcs, CrcOrder, reinterpret_cast<const unsigned char*>(Digests), DigestOrder,\n"
        << "    ReleaseSet, reinterpret_cast<const unsigned char*>(Sets), Successors,\n"
        << "    " << packed.block_at.size() - 1 << "u, BlockAt, reinterpret_cast<const unsigned char*>(Packed),\n"
        << "    " << packed.reason_at.size() - 1 << "u, ReasonAt, ReasonText, HeaderChecks};\n";
    std::ofstream file(argv[2], std::ios::binary);
    file << out.str();
    file.close();
    if (!file) {
        std::cerr << "embed_history: cannot write " << argv[2] << "\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}

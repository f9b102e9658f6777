// What the collection held at the end of the last run.
//
// State file TidyPSID.db, beside the program, raw bytes:
//   offset 0  "TIDY"
//   offset 4  system number, 32-bit big-endian 29 (only the last byte is read)
//   offset 8  one 32-bit big-endian CRC per held entry, in catalogue order
// The file's length gives the number of CRCs; a short tail is ignored.
//
// Have-list PSIDHave.txt, in the start folder: a header line beginning with
// a blank, an empty line, then one catalogue name per line in catalogue
// order. It is read only when no usable state file is there (or with nodb).
#include "catalogue/collection_state.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/texts.h"

constexpr char STATE_MAGIC[4] = {'T', 'I', 'D', 'Y'};
constexpr unsigned char STATE_SYSTEM_NUMBER = 29;
constexpr size_t STATE_HEADER_SIZE = 8;
// Have-list lines are read in pieces of at most this many characters.
constexpr int HAVE_LINE_PIECE = 199;

static uint32_t read_be32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
}

int read_state_stream(FILE* file) {
    unsigned char header[STATE_HEADER_SIZE];
    if (fread(header, 1, 4, file) != 4 || memcmp(header, STATE_MAGIC, 4) != 0) return 0;
    if (fread(header + 4, 1, 4, file) != 4 || header[7] != STATE_SYSTEM_NUMBER) return 0;

    // Written in catalogue order, so each CRC is found at or just after the
    // previous one; anything out of order falls back to a search from 0.
    int resume = 0;
    unsigned char record[4];
    while (fread(record, 1, 4, file) == 4) {
        uint32_t crc = read_be32(record);
        int entry = find_entry_by_crc_from(crc, resume);
        if (entry < 0) entry = find_entry_by_crc_from(crc, 0);
        if (entry >= 0) {
            HaveCounts[entry] = 1;
            resume = entry;
        } else {
            resume = 0;
        }
    }
    return 1;
}

int read_state_file() {
    std::string name = state_file_name();
    if (Options.nodb) {
        report_message("NODB specified, ignoring %s\n", name.c_str());
        return 0;
    }
    FILE* file = open_output_file(name.c_str(), "rb");
    if (!file) {
        if (!Options.mode_export) report_message("Unable to open %s\n", name.c_str());
        return 0;
    }
    int ok = read_state_stream(file);
    fclose(file);
    return ok;
}

// The entries of each catalogue name, ascending (names are distinct in the
// supplied data, but the lookup keeps the forward-search contract anyway).
static const std::unordered_map<std::string_view, std::vector<int>>& entries_by_name() {
    static std::unordered_map<std::string_view, std::vector<int>> table;
    if (table.empty()) {
        table.reserve(CATALOGUE_SIZE);
        for (int i = 0; i < CATALOGUE_SIZE; i++) table[catalogue_name(i)].push_back(i);
    }
    return table;
}

void read_have_list(FILE* file) {
    const auto& by_name = entries_by_name();
    int resume = 0;
    char line[HAVE_LINE_PIECE + 1];
    while (fgets(line, sizeof line, file)) {
        size_t len = strlen(line);  // a NUL inside the line ends it here
        unsigned char first = static_cast<unsigned char>(line[0]);
        if (first <= ' ' || first >= 127) continue;
        if (len <= 2) continue;
        if (line[len - 1] == '\n') line[--len] = 0;
        if (len > 0 && line[len - 1] == '\r') line[--len] = 0;

        // The first entry at or after the resume position with this name.
        auto it = by_name.find(std::string_view(line, len));
        if (it == by_name.end()) continue;
        for (int entry : it->second) {
            if (entry < resume) continue;
            HaveCounts[entry] = 1;
            resume = entry;
            break;
        }
    }
}

int load_collection_state() {
    init_catalogue();
    if (read_state_file()) {
        if (!Options.mode_export)
            report_message("Found %s.db, Ignoring %s\n", ProgramName, output_file_name("Have").c_str());
        return 1;
    }
    FILE* have = open_output_file(output_file_name("Have").c_str(), "r");
    if (!have) return 1;
    read_have_list(have);
    fclose(have);
    return 1;
}

void write_state_header(FILE* file) {
    fwrite(STATE_MAGIC, 1, 4, file);
    const unsigned char number[4] = {0, 0, 0, STATE_SYSTEM_NUMBER};
    fwrite(number, 1, 4, file);
}

void write_state_crc(FILE* file, uint32_t crc) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                    static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    fwrite(bytes, 1, 4, file);
}

// The byte format of the state file and its filing record, both ways.
#include "catalogue/state_file.h"

#include <cstring>

constexpr char STATE_MAGIC[4] = {'T', 'I', 'D', 'Y'};
constexpr unsigned char STATE_SYSTEM_NUMBER = 29;

static uint32_t read_be32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
}

// A header at this offset: the magic and a system number ending in 29.
static bool header_at(const std::string& bytes, size_t at) {
    return bytes.size() >= at + STATE_HEADER_SIZE && memcmp(bytes.data() + at, STATE_MAGIC, 4) == 0 &&
           static_cast<unsigned char>(bytes[at + 7]) == STATE_SYSTEM_NUMBER;
}

StateBytes parse_state_bytes(const std::string& bytes) {
    StateBytes out;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    out.header_ok = header_at(bytes, 0);
    if (bytes.empty()) {
        out.fault = "it is empty";
        return out;
    }
    if (!out.header_ok) out.fault = "its header is not a state file's";
    // Without a header the records are looked for where they would be.
    size_t at = STATE_HEADER_SIZE;
    int extra_headers = 0;
    for (; at + 4 <= bytes.size(); at += 4) {
        // A header written again (by a run resuming the filing record) is no tune.
        if (header_at(bytes, at)) {
            extra_headers++;
            at += 4;
            continue;
        }
        out.crcs.push_back(read_be32(b + at));
    }
    if (out.fault.empty() && extra_headers > 0)
        out.fault = "it holds " + std::to_string(extra_headers) + " more header" + (extra_headers > 1 ? "s" : "");
    if (out.fault.empty() && at < bytes.size()) out.fault = "its last record is cut short";
    return out;
}

std::string state_bytes(const std::vector<uint32_t>& crcs) {
    std::string out(STATE_MAGIC, 4);
    out += std::string("\0\0\0", 3);
    out += static_cast<char>(STATE_SYSTEM_NUMBER);
    for (uint32_t crc : crcs)
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift);
    return out;
}

void write_state_header(FILE* file) { fwrite(state_bytes({}).data(), 1, STATE_HEADER_SIZE, file); }

void write_state_crc(FILE* file, uint32_t crc) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                    static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    fwrite(bytes, 1, 4, file);
}

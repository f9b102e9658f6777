// The byte format of the state file and its filing record, both ways.
#include "catalogue/state_file.h"

#include <cstring>

#include <zlib.h>

constexpr char STATE_MAGIC[4] = {'T', 'I', 'D', 'Y'};
constexpr unsigned char STATE_SYSTEM_NUMBER = 29;
// The header's byte that holds the format, and the formats.
constexpr size_t STATE_FORMAT_AT = 5;
constexpr unsigned char STATE_FORMAT_PLAIN = 0;  // as written; others read as it
constexpr unsigned char STATE_FORMAT_SEALED = 1;
constexpr size_t RECORD_SIZE = 4;

static uint32_t read_be32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
}

static void put_be32(unsigned char* b, uint32_t v) {
    for (int k = 0; k < 4; k++) b[k] = static_cast<unsigned char>(v >> (24 - 8 * k));
}

// A header in these eight bytes: the magic and a system number ending in 29.
static bool is_header(const unsigned char* b) {
    return memcmp(b, STATE_MAGIC, 4) == 0 && b[7] == STATE_SYSTEM_NUMBER;
}

static uint32_t add_to_sum(uint32_t sum, const unsigned char* bytes, size_t size) {
    return static_cast<uint32_t>(crc32(sum, bytes, static_cast<uInt>(size)));
}

void StateReader::record(uint32_t value, std::vector<uint32_t>& records) {
    if (records_ == STATE_MAX_RECORDS) {
        stopped_ = true;
        if (fault_.empty()) fault_ = "it holds more records than any state file this program writes";
        return;
    }
    records_++;
    records.push_back(value);
}

// Hands on the records held, keeping back what may still be a header
// written again (its first four bytes; only a filing record, which runs
// append to, holds one: format 1 is written whole, so any value in it is a
// record) and, in format 1, the last four bytes, which are the checksum at
// the end.
void StateReader::emit_held(std::vector<uint32_t>& records, bool at_end) {
    const size_t reserve = sealed_ ? RECORD_SIZE : 0;
    while (!stopped_ && held_size_ >= RECORD_SIZE + reserve) {
        const size_t avail = held_size_ - reserve;
        if (!sealed_ && memcmp(held_, STATE_MAGIC, 4) == 0) {
            if (avail < STATE_HEADER_SIZE && !at_end) return;
            // A header written again (by a run resuming the filing record) is no tune.
            if (avail >= STATE_HEADER_SIZE && is_header(held_)) {
                extra_headers_++;
                held_size_ -= STATE_HEADER_SIZE;
                memmove(held_, held_ + STATE_HEADER_SIZE, held_size_);
                continue;
            }
        }
        sum_ = add_to_sum(sum_, held_, RECORD_SIZE);
        record(read_be32(held_), records);
        held_size_ -= RECORD_SIZE;
        memmove(held_, held_ + RECORD_SIZE, held_size_);
    }
    // At the end of format 1, fewer than eight bytes are a record and a
    // checksum cut short: the record is read.
    if (at_end && sealed_ && !stopped_ && held_size_ > RECORD_SIZE) {
        sum_ = add_to_sum(sum_, held_, RECORD_SIZE);
        record(read_be32(held_), records);
        held_size_ -= RECORD_SIZE;
        memmove(held_, held_ + RECORD_SIZE, held_size_);
    }
}

bool StateReader::take(const unsigned char* bytes, size_t size, std::vector<uint32_t>& records) {
    for (size_t i = 0; i < size && !stopped_; i++) {
        unsigned char c = bytes[i];
        if (offset_ < STATE_HEADER_SIZE) {
            header_[offset_++] = c;
            if (offset_ == STATE_HEADER_SIZE) {
                header_ok_ = is_header(header_);
                if (!header_ok_) fault_ = "its header is not a state file's";
                // Any other value is format 0, whose readers looked only
                // at the last byte.
                else if (header_[STATE_FORMAT_AT] == STATE_FORMAT_SEALED) sealed_ = true;
            }
            continue;
        }
        offset_++;
        held_[held_size_++] = c;
        emit_held(records, false);
    }
    return !stopped_;
}

void StateReader::finish(std::vector<uint32_t>& records) {
    if (offset_ == 0) {
        fault_ = "it is empty";
        return;
    }
    if (offset_ < STATE_HEADER_SIZE) {
        fault_ = "its header is not a state file's";
        return;
    }
    if (stopped_) return;
    emit_held(records, true);
    size_t keep = sealed_ ? RECORD_SIZE : 0;
    if (!fault_.empty()) return;
    if (extra_headers_ > 0)
        fault_ = "it holds " + std::to_string(extra_headers_) + " more header" + (extra_headers_ > 1 ? "s" : "");
    else if (held_size_ != keep)
        fault_ = sealed_ ? "its end is cut short" : "its last record is cut short";
    else if (sealed_ && read_be32(held_) != sum_)
        fault_ = "its records do not match its checksum (bytes changed in it)";
}

StateBytes parse_state_bytes(const std::string& bytes) {
    StateBytes out;
    StateReader reader;
    reader.take(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.crcs);
    reader.finish(out.crcs);
    out.header_ok = reader.header_ok();
    out.fault = reader.fault();
    return out;
}

std::string state_bytes(const std::vector<uint32_t>& crcs) {
    std::string out(STATE_MAGIC, 4);
    out += static_cast<char>(0);
    out += static_cast<char>(STATE_FORMAT_SEALED);
    out += static_cast<char>(0);
    out += static_cast<char>(STATE_SYSTEM_NUMBER);
    uint32_t sum = 0;
    unsigned char b[4];
    for (uint32_t crc : crcs) {
        put_be32(b, crc);
        sum = add_to_sum(sum, b, 4);
        out.append(reinterpret_cast<const char*>(b), 4);
    }
    put_be32(b, sum);
    out.append(reinterpret_cast<const char*>(b), 4);
    return out;
}

void write_state_header(FILE* file) {
    const unsigned char header[STATE_HEADER_SIZE] = {'T', 'I', 'D', 'Y', 0, STATE_FORMAT_PLAIN, 0, STATE_SYSTEM_NUMBER};
    fwrite(header, 1, STATE_HEADER_SIZE, file);
}

void write_state_crc(FILE* file, uint32_t crc) {
    unsigned char bytes[4];
    put_be32(bytes, crc);
    fwrite(bytes, 1, 4, file);
}

StateWriter::StateWriter(FILE* file) : file_(file) {
    const unsigned char header[STATE_HEADER_SIZE] = {'T', 'I', 'D', 'Y', 0, STATE_FORMAT_SEALED, 0, STATE_SYSTEM_NUMBER};
    fwrite(header, 1, STATE_HEADER_SIZE, file_);
}

void StateWriter::add(uint32_t crc) {
    unsigned char bytes[4];
    put_be32(bytes, crc);
    sum_ = add_to_sum(sum_, bytes, 4);
    fwrite(bytes, 1, 4, file_);
}

void StateWriter::finish() { write_state_crc(file_, sum_); }

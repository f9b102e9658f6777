// A quiet look at the block headers of a RAR 5 archive.
//
// After the 8-byte signature come blocks, each a header followed by data:
//   CRC-32 (4 bytes), header size (vint: the bytes from the header type to
//   the end of the header), header type (vint), header flags (vint), extra
//   area size (vint, flag 0x0001), data size (vint, flag 0x0002), the fields
//   of the header type, and the extra area as its last bytes.
// A vint holds 7 bits a byte, low bits first; a set top bit means another
// byte follows. The next block starts after the header and its data. A file
// header's extra area holds records (size vint, type vint, data); a record
// of type 1 says the file's data is encrypted. An archive encryption header
// (type 4) means every later header is encrypted. Nothing here checks the
// CRC: damaged headers simply end the look.
#include "archives/rar5_probe.h"

#include <climits>
#include <cstdio>

#include "platform/platform.h"

namespace {

const unsigned char SIGNATURE[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
constexpr uint64_t LARGEST_HEADER = 2u << 20;  // the format's own bound
constexpr uint64_t HEADER_TYPE_FILE = 2;
constexpr uint64_t HEADER_TYPE_ENCRYPTION = 4;
constexpr uint64_t HEADER_TYPE_END = 5;
constexpr uint64_t FLAG_EXTRA_AREA = 0x0001;
constexpr uint64_t FLAG_DATA_AREA = 0x0002;
constexpr uint64_t FILE_FLAG_TIME = 0x0002;
constexpr uint64_t FILE_FLAG_CRC = 0x0004;
constexpr uint64_t EXTRA_ENCRYPTION = 1;
constexpr int LONGEST_VINT = 10;

// Reads a vint from [*at, end); false when it runs past end or is too long.
bool vint(const unsigned char* end, const unsigned char** at, uint64_t* value) {
    *value = 0;
    for (int i = 0; i < LONGEST_VINT && *at < end; i++) {
        const unsigned char b = *(*at)++;
        *value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return true;
    }
    return false;
}

bool skip(const unsigned char* end, const unsigned char** at, uint64_t n) {
    if (static_cast<uint64_t>(end - *at) < n) return false;
    *at += n;
    return true;
}

// Whether a file header's extra area holds an encryption record.
bool extra_says_encrypted(const unsigned char* at, const unsigned char* end) {
    while (at < end) {
        uint64_t size = 0, type = 0;
        if (!vint(end, &at, &size) || size == 0 || static_cast<uint64_t>(end - at) < size) return false;
        const unsigned char* record_end = at + size;
        if (!vint(record_end, &at, &type)) return false;
        if (type == EXTRA_ENCRYPTION) return true;
        at = record_end;
    }
    return false;
}

// The file header's fields before its name, then the name.
bool file_header_ok(const unsigned char* at, const unsigned char* end) {
    uint64_t flags = 0, v = 0;
    if (!vint(end, &at, &flags) || !vint(end, &at, &v) || !vint(end, &at, &v)) return false;
    if ((flags & FILE_FLAG_TIME) && !skip(end, &at, 4)) return false;
    if ((flags & FILE_FLAG_CRC) && !skip(end, &at, 4)) return false;
    uint64_t name_length = 0;
    if (!vint(end, &at, &v) || !vint(end, &at, &v) || !vint(end, &at, &name_length)) return false;
    return skip(end, &at, name_length);
}

void probe(FILE* f, uint64_t file_size, uint32_t max_members, Rar5Encryption* result) {
    unsigned char signature[sizeof SIGNATURE];
    if (fread(signature, 1, sizeof signature, f) != sizeof signature) return;
    for (size_t i = 0; i < sizeof SIGNATURE; i++)
        if (signature[i] != SIGNATURE[i]) return;
    result->is_rar5 = true;

    std::vector<unsigned char> header;
    uint64_t position = sizeof SIGNATURE;
    while (result->members.size() < max_members && position < file_size) {
        if (position > static_cast<uint64_t>(INT64_MAX) || !seek_file(f, static_cast<int64_t>(position), SEEK_SET)) return;
        // CRC and the header size vint.
        unsigned char start[4 + LONGEST_VINT];
        const size_t got = fread(start, 1, sizeof start, f);
        if (got < 5) return;
        const unsigned char* at = start + 4;
        uint64_t header_size = 0;
        if (!vint(start + got, &at, &header_size) || header_size == 0 || header_size > LARGEST_HEADER) return;
        const uint64_t header_start = position + static_cast<uint64_t>(at - start);
        if (header_start + header_size > file_size) return;
        header.resize(static_cast<size_t>(header_size));
        if (!seek_file(f, static_cast<int64_t>(header_start), SEEK_SET) || fread(header.data(), 1, header.size(), f) != header.size())
            return;

        const unsigned char* end = header.data() + header.size();
        at = header.data();
        uint64_t type = 0, flags = 0, extra_size = 0, data_size = 0;
        if (!vint(end, &at, &type) || !vint(end, &at, &flags)) return;
        if ((flags & FLAG_EXTRA_AREA) && !vint(end, &at, &extra_size)) return;
        if ((flags & FLAG_DATA_AREA) && !vint(end, &at, &data_size)) return;
        if (extra_size > static_cast<uint64_t>(end - at)) return;

        if (type == HEADER_TYPE_ENCRYPTION) {
            result->headers_encrypted = true;
            return;
        }
        if (type == HEADER_TYPE_END) return;
        if (type == HEADER_TYPE_FILE) {
            if (!file_header_ok(at, end - extra_size)) return;
            result->members.push_back(extra_says_encrypted(end - extra_size, end));
        }
        if (data_size > file_size) return;
        position = header_start + header_size + data_size;
    }
}

}  // namespace

Rar5Encryption rar5_encryption(const char* path, uint32_t max_members) {
    Rar5Encryption result;
    uint64_t size = 0;
    if (!file_size(path, &size)) return result;
    FILE* f = open_file(path, "rb");
    if (!f) return result;
    probe(f, size, max_members, &result);
    fclose(f);
    return result;
}

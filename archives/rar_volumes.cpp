// The volumes of a RAR set.
//
// RAR 1.5-4: after the 7-byte marker the main header (CRC 2, type 0x73,
// flags 2, size 2, reserved 6) carries flag 0x0001 in every volume of a set,
// 0x0010 when the set is named "*.partN.rar" and (RAR 3 on) 0x0100 in the
// first volume only. The first file header of a later volume has flag
// 0x0001 when it continues a member of the volume before.
// RAR 5: after the 8-byte signature the main header (CRC-32 4, size vint,
// type vint = 1, flags vint, extra size vint with flag 0x0001, archive flags
// vint) has archive flag 0x0001 in every volume and 0x0002 (a volume number
// follows) in every volume but the first.
#include "archives/rar_volumes.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr unsigned char RAR4_MARKER[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char RAR5_SIGNATURE[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
constexpr size_t RAR4_MAIN_SIZE = 13;
constexpr size_t RAR4_FILE_COMMON = 7;
constexpr unsigned char RAR4_MAIN_TYPE = 0x73;
constexpr unsigned char RAR4_FILE_TYPE = 0x74;
constexpr unsigned RAR4_MAIN_VOLUME = 0x0001;
constexpr unsigned RAR4_MAIN_FIRST_VOLUME = 0x0100;
constexpr unsigned RAR4_FILE_SPLIT_BEFORE = 0x0001;
constexpr uint64_t RAR5_MAIN_TYPE = 1;
constexpr uint64_t RAR5_FLAG_EXTRA = 0x0001;
constexpr uint64_t RAR5_VOLUME = 0x0001;
constexpr uint64_t RAR5_VOLUME_NUMBER = 0x0002;
constexpr uint64_t RAR5_END_TYPE = 5;
constexpr uint64_t RAR5_FLAG_DATA = 0x0002;
constexpr uint64_t RAR5_END_NOT_LAST = 0x0001;
constexpr uint64_t RAR5_LARGEST_HEADER = 2u << 20;  // the format's own bound
constexpr int RAR5_MOST_BLOCKS = 1 << 20;
constexpr size_t RAR5_LOOK = 64;  // bytes enough for the main header's first fields
constexpr int LONGEST_VINT = 10;

unsigned get16(const unsigned char* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }

bool vint(const unsigned char* end, const unsigned char** at, uint64_t* value) {
    *value = 0;
    for (int i = 0; i < LONGEST_VINT && *at < end; i++) {
        const unsigned char b = *(*at)++;
        *value |= uint64_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// The number of a "*.partN.rar" name, 0 when the name is not of that form.
unsigned long part_number(const std::string& name) {
    const size_t n = name.size();
    if (n < 4) return 0;
    std::string tail = name.substr(n - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail != ".rar") return 0;
    size_t digits_end = n - 4, digits_start = digits_end;
    while (digits_start > 0 && std::isdigit(static_cast<unsigned char>(name[digits_start - 1]))) digits_start--;
    if (digits_start == digits_end || digits_end - digits_start > 6 || digits_start < 5) return 0;
    std::string part = name.substr(digits_start - 5, 5);
    for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (part != ".part") return 0;
    return std::strtoul(name.substr(digits_start, digits_end - digits_start).c_str(), nullptr, 10);
}

// A name of old naming after the first volume: ".r00" ... ".z99".
bool old_later_name(const std::string& name) {
    const size_t n = name.size();
    if (n < 4 || name[n - 4] != '.') return false;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n - 3])));
    return letter >= 'r' && letter <= 'z' && std::isdigit(static_cast<unsigned char>(name[n - 2])) &&
           std::isdigit(static_cast<unsigned char>(name[n - 1]));
}

RarVolume rar5_volume(const unsigned char* b, size_t got) {
    const unsigned char* end = b + got;
    const unsigned char* at = b + sizeof RAR5_SIGNATURE + 4;  // past the header CRC
    uint64_t size = 0, type = 0, flags = 0, extra = 0, archive_flags = 0;
    if (at > end || !vint(end, &at, &size) || !vint(end, &at, &type) || type != RAR5_MAIN_TYPE ||
        !vint(end, &at, &flags))
        return RarVolume::None;
    if ((flags & RAR5_FLAG_EXTRA) && !vint(end, &at, &extra)) return RarVolume::None;
    if (!vint(end, &at, &archive_flags) || !(archive_flags & RAR5_VOLUME)) return RarVolume::None;
    return (archive_flags & RAR5_VOLUME_NUMBER) ? RarVolume::Later : RarVolume::First;
}

}  // namespace

std::string rar_volume_name(const std::string& first, unsigned number, bool new_naming) {
    if (number < 2) return number == 1 ? first : std::string();
    const size_t n = first.size();
    if (new_naming || part_number(first) != 0) {
        if (n < 4) return std::string();
        size_t digits_end = n - 4, digits_start = digits_end;
        while (digits_start > 0 && std::isdigit(static_cast<unsigned char>(first[digits_start - 1]))) digits_start--;
        if (digits_start == digits_end) return std::string();
        const unsigned long base = std::strtoul(first.substr(digits_start, digits_end - digits_start).c_str(), nullptr, 10);
        char digits[32];
        std::snprintf(digits, sizeof digits, "%0*lu", int(digits_end - digits_start), base + number - 1);
        return first.substr(0, digits_start) + digits + first.substr(digits_end);
    }
    // Old naming: the extension's letter counts on from 'r' after every hundred.
    if (n < 4 || first[n - 4] != '.') return std::string();
    const unsigned index = number - 2;  // .r00 is the second volume
    const char letter = first[n - 3];
    if (index / 100 > unsigned('z' - 'r')) return std::string();
    const bool upper = std::isupper(static_cast<unsigned char>(letter)) != 0;
    const char shifted = static_cast<char>((upper ? 'R' : 'r') + index / 100);
    char tail[8];
    std::snprintf(tail, sizeof tail, ".%c%02u", shifted, index % 100);
    return first.substr(0, n - 4) + tail;
}

RarVolume rar_volume(const char* path) {
    FILE* file = open_file(path, "rb");
    if (!file) return RarVolume::None;
    unsigned char b[RAR5_LOOK] = {};
    const size_t got = std::fread(b, 1, sizeof b, file);
    std::fclose(file);
    if (got >= sizeof RAR5_SIGNATURE && std::memcmp(b, RAR5_SIGNATURE, sizeof RAR5_SIGNATURE) == 0)
        return rar5_volume(b, got);
    if (got < sizeof RAR4_MARKER + RAR4_MAIN_SIZE || std::memcmp(b, RAR4_MARKER, sizeof RAR4_MARKER) != 0)
        return RarVolume::None;
    const unsigned char* main = b + sizeof RAR4_MARKER;
    if (main[2] != RAR4_MAIN_TYPE) return RarVolume::None;
    const unsigned flags = get16(main + 3);
    const unsigned main_size = get16(main + 5);
    if (!(flags & RAR4_MAIN_VOLUME)) return RarVolume::None;
    if (flags & RAR4_MAIN_FIRST_VOLUME) return RarVolume::First;
    const size_t file_at = sizeof RAR4_MARKER + main_size;
    if (file_at + RAR4_FILE_COMMON <= got && b[file_at + 2] == RAR4_FILE_TYPE &&
        (get16(b + file_at + 3) & RAR4_FILE_SPLIT_BEFORE))
        return RarVolume::Later;
    return part_number(path) > 1 || old_later_name(path) ? RarVolume::Later : RarVolume::First;
}

bool rar5_volume_follows(const char* path) {
    FILE* file = open_file(path, "rb");
    if (!file) return false;
    unsigned char signature[sizeof RAR5_SIGNATURE];
    bool follows = false;
    if (std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
        std::memcmp(signature, RAR5_SIGNATURE, sizeof signature) == 0) {
        int64_t at = sizeof RAR5_SIGNATURE;
        for (int blocks = 0; blocks < RAR5_MOST_BLOCKS; blocks++) {
            // CRC-32, then the header size and as many header bytes as a
            // block's first fields take.
            unsigned char b[4 + 3 * LONGEST_VINT + 16];
            if (!seek_file(file, at, SEEK_SET)) break;
            const size_t got = std::fread(b, 1, sizeof b, file);
            const unsigned char* p = b + 4;
            const unsigned char* end = b + got;
            uint64_t size = 0, type = 0, flags = 0, extra = 0, data = 0;
            if (got < 5 || !vint(end, &p, &size) || size == 0 || size > RAR5_LARGEST_HEADER) break;
            const int64_t header_end = at + int64_t(p - b) + int64_t(size);
            if (!vint(end, &p, &type) || !vint(end, &p, &flags)) break;
            if ((flags & RAR5_FLAG_EXTRA) && !vint(end, &p, &extra)) break;
            if ((flags & RAR5_FLAG_DATA) && !vint(end, &p, &data)) break;
            if (type == RAR5_END_TYPE) {
                uint64_t end_flags = 0;
                follows = vint(end, &p, &end_flags) && (end_flags & RAR5_END_NOT_LAST);
                break;
            }
            if (data > uint64_t(INT64_MAX - header_end)) break;
            at = header_end + int64_t(data);
        }
    }
    std::fclose(file);
    return follows;
}

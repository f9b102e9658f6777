// The tune check of undo for journal lines without a checksum.
#include "scan/journal_tune_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "scan/identify.h"
#include "scan/tune_crc.h"
#include "scan/tune_header.h"

// The archives a filing run moves, by the bytes they begin with: ZIP, RAR,
// 7z, gzip, xz, bzip2, LHA ("-lh" at 2), tar ("ustar" at 257).
static bool archive_start(const unsigned char* b, long n) {
    auto at = [&](long offset, const char* text) {
        long len = static_cast<long>(strlen(text));
        return n >= offset + len && memcmp(b + offset, text, static_cast<size_t>(len)) == 0;
    };
    return at(0, "PK") || at(0, "Rar!") || at(0, "7z\xbc\xaf") || at(0, "\x1f\x8b") || at(0, "\xfd" "7zXZ") ||
           at(0, "BZh") || at(2, "-lh") || at(2, "-lz") || at(257, "ustar");
}

const char* journal_tune_mismatch(const std::string& path, const std::string& crc) {
    std::vector<unsigned char> image(MAX_IMAGE_SIZE + 1);
    long n = read_file_start(path, image.data(), image.size());
    if (n < 0) return "it cannot be read";
    if (n >= static_cast<long>(TUNE_MAGIC_SIZE) &&
        (memcmp(image.data(), PSID_MAGIC, TUNE_MAGIC_SIZE) == 0 || memcmp(image.data(), RSID_MAGIC, TUNE_MAGIC_SIZE) == 0)) {
        if (crc == "-" || n > static_cast<long>(MAX_IMAGE_SIZE)) return nullptr;
        char text[9];
        snprintf(text, sizeof text, "%08lx",
                 static_cast<unsigned long>(tune_crc(image.data(), static_cast<uint32_t>(n))));
        return crc == text ? nullptr : "it is not the tune that was moved (its CRC differs)";
    }
    return archive_start(image.data(), n) ? nullptr : "it is no tune";
}

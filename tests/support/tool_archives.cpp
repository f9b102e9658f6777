#include "support/tool_archives.h"

#include <cstdio>

#include "support/archive_fixtures.h"
#include "support/harness.h"

const std::vector<ToolArchiveKind>& tool_archive_kinds() {
    static const std::vector<ToolArchiveKind> kinds = {
        {"SevenZip", ".7z", "7zz", "7zz a -bd -y %s"},
        {"Tar", ".tar", "tar", "tar cf %s"},
        {"TarGz", ".tar.gz", "tar", "tar czf %s"},
        {"Tgz", ".tgz", "tar", "tar czf %s"},
        {"TarBz2", ".tar.bz2", "bzip2", "tar cjf %s"},
        {"TarXz", ".tar.xz", "xz", "tar cJf %s"},
        {"Zip64", ".zip", "zip", "zip -q -fz %s"},
        {"ZipBzip2", ".zip", "zip", "zip -q -Z bzip2 %s"},
    };
    return kinds;
}

const ToolArchiveKind& seven_zip_encrypted() {
    static const ToolArchiveKind k{"SevenZipPassword", ".7z", "7zz", "7zz a -bd -y -psecret %s"};
    return k;
}
const ToolArchiveKind& seven_zip_encrypted_headers() {
    static const ToolArchiveKind k{"SevenZipHeaders", ".7z", "7zz", "7zz a -bd -y -psecret -mhe=on %s"};
    return k;
}
const ToolArchiveKind& zip_aes() {
    static const ToolArchiveKind k{"ZipAes", ".zip", "7zz", "7zz a -bd -y -tzip -mem=AES256 -psecret %s"};
    return k;
}

std::string make_tool_archive(const ToolArchiveKind& kind, const std::vector<std::pair<std::string, std::string>>& members) {
    const std::string dir = make_temp_folder("tool_archive");
    const std::string archive = dir + "/out" + kind.extension;
    std::string names;
    for (const auto& m : members) {
        write_file(dir + "/in/" + m.first, m.second);
        names += " " + shell_quote(m.first);
    }
    char command[512];
    snprintf(command, sizeof command, kind.command, shell_quote(archive).c_str());
    int status = -1;
    run_command("cd " + shell_quote(dir + "/in") + " && " + command + names + " >/dev/null 2>&1", &status);
    std::string bytes = status == 0 ? read_file(archive) : std::string();
    remove_tree(dir);
    return bytes;
}

void PrintTo(const ToolArchiveKind& kind, std::ostream* os) { *os << kind.label; }

namespace {

constexpr size_t SEVEN_ZIP_SIGNATURE_HEADER = 32;

uint64_t le_bytes(const std::string& s, size_t at, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++) v |= uint64_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}
void put_le(std::string& s, size_t at, uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; i++) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// 7z's number form: the leading one bits of the first byte count the bytes
// that follow.
std::string seven_zip_number(uint64_t v) {
    std::string out;
    unsigned extra = 0;
    while (extra < 8 && v >= (uint64_t(1) << (7 * (extra + 1)))) extra++;
    const unsigned high = extra == 8 ? 0 : unsigned(v >> (8 * extra));
    out += static_cast<char>(((0xFF00u >> extra) & 0xFF) | high);
    for (unsigned i = 0; i < extra; i++) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// The archive's plain header and where it starts; false for an encoded one.
bool plain_header(const std::string& archive, size_t* at, size_t* size) {
    if (archive.size() < SEVEN_ZIP_SIGNATURE_HEADER) return false;
    *at = SEVEN_ZIP_SIGNATURE_HEADER + size_t(le_bytes(archive, 12, 8));
    *size = size_t(le_bytes(archive, 20, 8));
    return *at + *size <= archive.size() && *size > 0 && archive[*at] == 0x01;
}

// The signature header's pointer to the next header, with both its CRCs.
void point_to_header(std::string& archive, uint64_t offset, const std::string& header) {
    put_le(archive, 12, offset, 8);
    put_le(archive, 20, header.size(), 8);
    put_le(archive, 28, crc32_of(header), 4);
    put_le(archive, 8, crc32_of(archive.substr(12, 20)), 4);
}

std::string run_filter(const std::string& command, const std::string& input) {
    const std::string dir = make_temp_folder("seven_zip_header");
    write_file(dir + "/in", input);
    int status = -1;
    std::string out = run_command(command + " < " + shell_quote(dir + "/in"), &status);
    remove_tree(dir);
    return status == 0 ? out : std::string();
}

}  // namespace

std::string seven_zip_with_dictionary(const std::string& archive, uint32_t bytes) {
    size_t at = 0, size = 0;
    if (!plain_header(archive, &at, &size)) return "";
    std::string out = archive;
    std::string header = out.substr(at, size);
    unsigned lzma2 = 0;
    while (lzma2 < 40 && (uint64_t(2 | (lzma2 & 1)) << (lzma2 / 2 + 11)) < bytes) lzma2++;
    bool found = false;
    // A coder with properties: flag (ID size | 0x20), ID, property size, properties.
    const std::string lzma("\x23\x03\x01\x01\x05", 5), ppmd("\x23\x03\x04\x01\x05", 5), lzma2_coder("\x21\x21\x01", 3);
    for (size_t i = 0; i + 9 < header.size(); i++) {
        if (header.compare(i, 5, lzma) == 0 || header.compare(i, 5, ppmd) == 0) {
            put_le(header, i + 6, bytes, 4);
            found = true;
        } else if (header.compare(i, 3, lzma2_coder) == 0) {
            header[i + 3] = static_cast<char>(lzma2);
            found = true;
        }
    }
    if (!found) return "";
    out.replace(at, size, header);
    point_to_header(out, at - SEVEN_ZIP_SIGNATURE_HEADER, header);
    return out;
}

std::string seven_zip_packed_header(const std::string& archive, SevenZipHeaderPacking packing, uint32_t announced) {
    size_t at = 0, size = 0;
    if (!plain_header(archive, &at, &size)) return "";
    const std::string header = archive.substr(at, size);
    constexpr uint32_t USED = 64 << 10;
    std::string coder;  // flag, ID, properties
    std::string packed;
    if (packing == SevenZipHeaderPacking::Lzma) {
        packed = run_filter("xz --format=raw --lzma1=dict=64KiB,lc=3,lp=0,pb=2 -c", header);
        coder = std::string("\x23\x03\x01\x01\x05\x5D", 6);  // lc 3, lp 0, pb 2
        coder += std::string(4, '\0');
        put_le(coder, 6, announced ? announced : USED, 4);
    } else if (packing == SevenZipHeaderPacking::Lzma2) {
        packed = run_filter("xz --format=raw --lzma2=dict=64KiB -c", header);
        coder = std::string("\x21\x21\x01\x08", 4);  // dictionary 2 << (8 / 2 + 11): 64 KiB
    } else if (packing == SevenZipHeaderPacking::Copy) {
        packed = header;
        coder = std::string("\x01\x00", 2);
    } else {
        packed = run_filter("bzip2 -c", header);
        coder = std::string("\x03\x04\x02\x02", 4);
    }
    if (packed.empty()) return "";
    // The packed header takes the plain one's place; the encoded header
    // follows it.
    std::string out = archive.substr(0, at) + packed;
    const uint64_t position = at - SEVEN_ZIP_SIGNATURE_HEADER;
    std::string encoded("\x17\x06", 2);
    encoded += seven_zip_number(position) + '\x01' + '\x09' + seven_zip_number(packed.size()) + '\x00';
    encoded += std::string("\x07\x0B\x01\x00\x01", 5) + coder;
    encoded += '\x0C' + seven_zip_number(header.size());
    encoded += std::string("\x0A\x01", 2) + std::string(4, '\0');
    put_le(encoded, encoded.size() - 4, crc32_of(header), 4);
    encoded += std::string("\x00\x00", 2);
    out += encoded;
    point_to_header(out, position + packed.size(), encoded);
    return out;
}

// tidyarc: lists the members of an archive, or writes one member's bytes to
// standard output, through the program's own archive readers. Each archive
// format is one pair of functions in the table below, chosen by the
// archive's extension.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archives/gz_reader.h"
#include "archives/libarchive_reader.h"
#include "archives/rar_reader.h"
#include "archives/zip_probe.h"
#include "archives/zip_reader.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "scan/archive_members.h"
#include "scan/identify.h"

namespace {

constexpr uint32_t LARGEST_MEMBER = 256u << 20;  // what extract is willing to hold

const char* Usage =
    "Usage: tidyarc list ARCHIVE\n"
    "       tidyarc extract ARCHIVE MEMBER\n"
    "\n"
    "list     shows every member: unpacked size, packed size, CRC-32, method, name\n"
    "extract  writes the bytes of MEMBER to standard output\n"
    "\n"
    "ARCHIVE is a .zip, .rar, .gz, .7z, .tar, .tgz, .tar.gz, .tar.bz2, .tbz2, .tar.xz\n"
    "or .txz file, told apart by its extension. ZIP64 and ZIP methods beyond stored\n"
    "and deflate, RAR 5, 7z and tar are read through libarchive (where the\n"
    "build has it); their listing shows no packed size or CRC-32. A .gz file\n"
    "holds one member, named after the file without \".gz\". RAR member names match\n"
    "without regard to ASCII case, and \"/\", \"\\\" and \"_\" match each other; the\n"
    "RAR method column shows the method byte and the unpack version. ZIP reader\n"
    "errors are also appended to Tidy_ZIP.txt in the current folder, as the\n"
    "scanner does.\n";

int fail(const char* path, const std::string& what) {
    fprintf(stderr, "tidyarc: %s: %s\n", path, what.c_str());
    return 1;
}

// Reports a ZIP reader failure as the scanner does (Tidy_ZIP.txt) and on
// standard error; the status for main.
int zip_failure(const char* path, const ZipArchive* a) {
    if (!a) return fail(path, "out of memory");
    const ArchiveError& e = zip_error(a);
    report_zip_error(path, e);
    return fail(path, std::string(e.step) + " (" + zip_error_advice(e) + ")");
}

const char* method_name(uint16_t method) {
    static char other[16];
    if (method == 0) return "stored";
    if (method == 8) return "deflated";
    snprintf(other, sizeof other, "method %u", method);
    return other;
}

// --- ZIP ------------------------------------------------------------------------

int list_zip(const char* path) {
    ZipArchive* a = nullptr;
    if (zip_open(path, &a) != ArchiveStatus::Ok) {
        const int status = zip_failure(path, a);
        zip_close(a);
        return status;
    }
    printf("%10s %10s %-8s %-9s %s\n", "Length", "Packed", "CRC-32", "Method", "Name");
    ZipEntry* e = nullptr;
    ArchiveStatus rc;
    while ((rc = zip_next(a, &e)) == ArchiveStatus::Ok)
        printf("%10u %10u %08x %-9s %s\n", e->uncompressed_size, e->compressed_size, e->crc32,
               method_name(e->method), e->name);
    const int status = rc == ArchiveStatus::End ? 0 : zip_failure(path, a);
    zip_close(a);
    return status;
}

int extract_zip(const char* path, const char* member) {
    ZipArchive* a = nullptr;
    if (zip_open(path, &a) != ArchiveStatus::Ok) {
        const int status = zip_failure(path, a);
        zip_close(a);
        return status;
    }
    int status = -1;
    ZipEntry* e = nullptr;
    ArchiveStatus rc;
    while ((rc = zip_next(a, &e)) == ArchiveStatus::Ok) {
        if (strcmp(e->name, member) != 0) continue;
        if (e->uncompressed_size > LARGEST_MEMBER) {
            status = fail(path, std::string(member) + ": member too large for this tool");
            break;
        }
        std::vector<unsigned char> bytes(static_cast<size_t>(e->uncompressed_size) + 1);
        const ArchiveStatus rc_read = zip_read(a, e, bytes.data());
        if (rc_read == ArchiveStatus::Encrypted) {
            status = fail(path, std::string(member) + ": encrypted");
            break;
        }
        if (rc_read != ArchiveStatus::Ok) {
            status = zip_failure(path, a);
            break;
        }
        status = fwrite(bytes.data(), 1, e->uncompressed_size, stdout) == e->uncompressed_size
                     ? 0
                     : fail(path, "cannot write to standard output");
        break;
    }
    if (status < 0 && rc != ArchiveStatus::End) status = zip_failure(path, a);
    zip_close(a);
    if (status >= 0) return status;
    return fail(path, std::string("no member named ") + member);
}

// --- gzip -----------------------------------------------------------------------

// The one member's name: the file's name without its folder and ".gz".
std::string gz_member_name(const char* path) {
    std::string name = path;
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (has_extension(".gz", name.c_str())) name.resize(name.size() - 3);
    return name;
}

int list_gz(const char* path) {
    GzReader reader;
    switch (gz_open(reader, path)) {
    case ArchiveStatus::Ok: break;
    case ArchiveStatus::NotArchive: return fail(path, "not a gzip file");
    default: return fail(path, "cannot open");
    }
    uint64_t packed = 0;
    file_size(path, &packed);
    printf("%10s %10s %-8s %-9s %s\n", "Length", "Packed", "CRC-32", "Method", "Name");
    printf("%10u %10llu %08x %-9s %s\n", reader.isize, static_cast<unsigned long long>(packed), reader.crc, "deflated",
           gz_member_name(path).c_str());
    return 0;
}

int extract_gz(const char* path, const char* member) {
    GzReader reader;
    switch (gz_open(reader, path)) {
    case ArchiveStatus::Ok: break;
    case ArchiveStatus::NotArchive: return fail(path, "not a gzip file");
    default: return fail(path, "cannot open");
    }
    if (gz_member_name(path) != member) return fail(path, std::string("no member named ") + member);
    int fd = open_file_descriptor(path);
    gzFile gz = fd < 0 ? nullptr : gzdopen(fd, "rb");
    if (!gz && fd >= 0) close_file_descriptor(fd);
    if (!gz) return fail(path, "cannot open");
    static unsigned char chunk[65536];
    int got;
    while ((got = gzread(gz, chunk, sizeof chunk)) > 0) {
        if (fwrite(chunk, 1, static_cast<size_t>(got), stdout) != static_cast<size_t>(got)) {
            gzclose(gz);
            return fail(path, "cannot write to standard output");
        }
    }
    if (got < 0) {
        int code = 0;
        std::string why = gzerror(gz, &code);
        gzclose(gz);
        return fail(path, why);
    }
    gzclose(gz);
    return 0;
}

// --- RAR ------------------------------------------------------------------------

const char* rar_method_name(const RarMember* m) {
    static char text[16];
    if (m->method == '0') return "stored";
    snprintf(text, sizeof text, "m%c/v%u", m->method >= 0x20 && m->method < 0x7F ? m->method : '?', m->unpack_version);
    return text;
}

// The member list, or nullptr (none, or no archive).
RarMember* rar_members(const char* path) {
    RarMember* first = nullptr;
    RarArchive* archive = rar_new();
    if (archive) rar_list(archive, path, &first);
    rar_delete(archive);
    return first;
}

int list_rar(const char* path) {
    RarMember* first = rar_members(path);
    if (!first) return fail(path, "not a RAR archive, or it holds no member");
    printf("%10s %10s %-8s %-9s %s\n", "Length", "Packed", "CRC-32", "Method", "Name");
    for (const RarMember* m = first; m; m = m->next)
        printf("%10u %10u %08x %-9s %s\n", m->unpacked_size, m->packed_size, m->file_crc, rar_method_name(m), m->name);
    rar_free_list(first);
    return 0;
}

// The listed size of the member rar_extract picks (the first whose name
// compares equal); false when there is none.
bool rar_listed_size(const char* path, const char* member, uint32_t* size) {
    RarMember* first = rar_members(path);
    bool found = false;
    for (const RarMember* m = first; m && !found; m = m->next) {
        if (rar_name_compare(m->name, member) == 0) {
            *size = m->unpacked_size;
            found = true;
        }
    }
    rar_free_list(first);
    return found;
}

int extract_rar(const char* path, const char* member) {
    uint32_t listed = 0;
    if (!rar_listed_size(path, member, &listed)) return fail(path, std::string("no member named ") + member);
    if (listed > LARGEST_MEMBER) return fail(path, std::string(member) + ": member too large for this tool");
    unsigned char* data = nullptr;
    uint32_t size = 0;
    RarArchive* archive = rar_new();
    if (!archive) return fail(path, "out of memory");
    const ArchiveStatus status = rar_extract(archive, path, member, &data, &size, LARGEST_MEMBER);
    rar_delete(archive);
    if (status == ArchiveStatus::Encrypted) return fail(path, std::string(member) + ": encrypted");
    if (status == ArchiveStatus::Unsupported)
        return fail(path, std::string(member) + ": needs an unpack version other than 13 to 20");
    if (status != ArchiveStatus::Ok) return fail(path, std::string(member) + ": cannot be read");
    const bool written = fwrite(data, 1, size, stdout) == size;
    free(data);
    if (!written) return fail(path, "cannot write to standard output");
    if (size != listed)
        return fail(path, std::string(member) + ": " + std::to_string(size) + " bytes unpacked, " +
                              std::to_string(listed) + " listed");
    return 0;
}

// --- Through libarchive ------------------------------------------------------

int la_failure(const char* path, const std::string& what, ArchiveStatus code) {
    const char* grade = code == ArchiveStatus::Encrypted                                   ? "encrypted"
                        : code == ArchiveStatus::Unsupported                               ? "unsupported"
                        : code == ArchiveStatus::TooLarge || code == ArchiveStatus::NoMemory ? "beyond limits"
                        : code == ArchiveStatus::IoError                                   ? "cannot be read"
                                                                                           : "damaged";
    return fail(path, what + " (" + grade + ")");
}

const char* la_kind(const LaMember& m) {
    if (m.encrypted) return "encrypted";
    return m.is_file ? "file" : "other";
}

// Opens the archive; on failure reports it and gives null with *failure set.
LaArchive* open_la(const char* path, LaFormat format, int* failure) {
    LaArchive* a = nullptr;
    const ArchiveStatus code = la_open(path, format, &a);
    if (code == ArchiveStatus::Ok) return a;
    const std::string why = a ? la_error(a).detail : "out of memory";
    la_close(a);
    *failure = la_failure(path, why, code);
    return nullptr;
}

int list_la(const char* path, LaFormat format) {
    int failure = 0;
    LaArchive* a = open_la(path, format, &failure);
    if (!a) return failure;
    ArchiveStatus code = ArchiveStatus::Ok;
    printf("%10s %10s %-8s %-9s %s\n", "Length", "Packed", "CRC-32", "Method", "Name");
    LaMember m;
    while ((code = la_next(a, &m)) == ArchiveStatus::Ok) {
        if (m.size_known)
            printf("%10llu %10s %-8s %-9s %s\n", static_cast<unsigned long long>(m.size), "-", "-", la_kind(m), m.name);
        else
            printf("%10s %10s %-8s %-9s %s\n", "?", "-", "-", la_kind(m), m.name);
    }
    const std::string error = la_error(a).detail;
    la_close(a);
    return code == ArchiveStatus::End ? 0 : la_failure(path, error, code);
}

int extract_la(const char* path, LaFormat format, const char* member) {
    int failure = 0;
    LaArchive* a = open_la(path, format, &failure);
    if (!a) return failure;
    ArchiveStatus code = ArchiveStatus::Ok;
    LaMember m;
    int status = -1;
    while (status < 0 && (code = la_next(a, &m)) == ArchiveStatus::Ok) {
        if (strcmp(m.name, member) != 0) continue;
        if (m.size_known && m.size > LARGEST_MEMBER) {
            status = fail(path, std::string(member) + ": member too large for this tool");
            break;
        }
        const uint32_t capacity = m.size_known ? static_cast<uint32_t>(m.size) : LARGEST_MEMBER;
        std::vector<unsigned char> bytes(static_cast<size_t>(capacity) + 1);
        uint32_t got = 0;
        code = la_read(a, bytes.data(), capacity, &got);
        if (code != ArchiveStatus::Ok) {
            status = la_failure(path, std::string(member) + ": " + la_error(a).detail, code);
        } else if (m.size_known && got != m.size) {
            status = fail(path, std::string(member) + ": " + std::to_string(got) + " bytes unpacked, " +
                                    std::to_string(m.size) + " listed");
        } else {
            status = fwrite(bytes.data(), 1, got, stdout) == got ? 0 : fail(path, "cannot write to standard output");
        }
    }
    const std::string error = la_error(a).detail;
    la_close(a);
    if (status >= 0) return status;
    if (code != ArchiveStatus::End) return la_failure(path, error, code);
    return fail(path, std::string("no member named ") + member);
}

int list_7z(const char* path) { return list_la(path, LaFormat::SevenZip); }
int extract_7z(const char* path, const char* member) { return extract_la(path, LaFormat::SevenZip, member); }
int list_tar(const char* path) { return list_la(path, LaFormat::Tar); }
int extract_tar(const char* path, const char* member) { return extract_la(path, LaFormat::Tar, member); }

// ZIP and RAR archives our readers leave alone go to libarchive, as in a scan.
bool zip_for_libarchive(const char* path) { return la_available() && zip_needs_other_reader(path); }
// RAR: our listing whenever our reader lists the archive (it shows every
// version's headers); a member of a version it does not unpack is taken out
// through libarchive.
bool rar_for_libarchive(const char* path, const char* member) {
    if (!la_available()) return false;
    RarMember* first = rar_members(path);
    // Not listed by our reader: libarchive's, when it opens the archive.
    bool other = false;
    if (!first) {
        LaArchive* a = nullptr;
        other = la_open(path, LaFormat::Rar, &a) == ArchiveStatus::Ok;
        la_close(a);
    }
    for (const RarMember* m = first; m && member && !other; m = m->next) {
        if (rar_name_compare(m->name, member) != 0) continue;
        RarMember alone = *m;
        alone.next = nullptr;
        other = rar_needs_other_reader(&alone);
        break;
    }
    rar_free_list(first);
    return other;
}

int list_any_zip(const char* path) { return zip_for_libarchive(path) ? list_la(path, LaFormat::Zip) : list_zip(path); }
int extract_any_zip(const char* path, const char* member) {
    return zip_for_libarchive(path) ? extract_la(path, LaFormat::Zip, member) : extract_zip(path, member);
}
int list_any_rar(const char* path) {
    return rar_for_libarchive(path, nullptr) ? list_la(path, LaFormat::Rar) : list_rar(path);
}
int extract_any_rar(const char* path, const char* member) {
    return rar_for_libarchive(path, member) ? extract_la(path, LaFormat::Rar, member) : extract_rar(path, member);
}

// --- Formats --------------------------------------------------------------------

struct ArchiveFormat {
    const char* extension;
    int (*list)(const char* path);
    int (*extract)(const char* path, const char* member);
};

const ArchiveFormat Formats[] = {
    {".zip", list_any_zip, extract_any_zip},
    {".rar", list_any_rar, extract_any_rar},
    {".gz", list_gz, extract_gz},
};

const ArchiveFormat SevenZipFormat = {".7z", list_7z, extract_7z};
const ArchiveFormat TarFormat = {".tar", list_tar, extract_tar};

const ArchiveFormat* format_of(const char* path) {
    LaFormat format;
    const char* extension = nullptr;
    if (libarchive_only_name(path, &format, &extension)) return format == LaFormat::SevenZip ? &SevenZipFormat : &TarFormat;
    for (const ArchiveFormat& f : Formats)
        if (has_extension(f.extension, path)) return &f;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    bool list = argc == 3 && strcmp(argv[1], "list") == 0;
    bool extract = argc == 4 && strcmp(argv[1], "extract") == 0;
    if (!list && !extract) {
        fputs(Usage, stderr);
        return 2;
    }
    const char* path = argv[2];
    const ArchiveFormat* format = format_of(path);
    if (!format) {
        fprintf(stderr, "tidyarc: %s: not a .zip, .rar, .gz, .7z or tar file\n", path);
        return 2;
    }
    // The readers report through the program's messages: keep them off
    // standard output, which carries the listing or the member.
    Options.quiet = 1;
    start_folder = get_current_folder();
    return list ? format->list(path) : format->extract(path, argv[3]);
}

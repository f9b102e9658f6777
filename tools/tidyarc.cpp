// tidyarc: lists the members of an archive, or writes one member's bytes to
// standard output, through the program's own member sources (the same
// readers, routing and checks as a scan). It writes no file of its own.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archives/archive_kinds.h"
#include "archives/archive_route.h"
#include "archives/libarchive_reader.h"
#include "archives/member_name.h"
#include "archives/member_source.h"
#include "platform/platform.h"

namespace {

const char* Usage =
    "Usage: tidyarc list ARCHIVE\n"
    "       tidyarc extract ARCHIVE MEMBER\n"
    "\n"
    "list     shows every member: unpacked size, packed size, CRC-32, method, name\n"
    "extract  writes the bytes of MEMBER to standard output, checked against its\n"
    "         stored CRC-32 and size where the archive keeps them\n"
    "\n"
    "ARCHIVE is a .zip, .rar, .gz, .7z, .tar, .tgz, .tar.gz, .tar.bz2, .tbz2, .tbz,\n"
    ".tar.xz, .txz, .lha, .lzh, .lzs or .pma file, told apart by its extension; a\n"
    "RAR volume set is read from its first volume, the others beside it. ZIP64 and\n"
    "ZIP methods beyond stored, shrink, reduce, implode, deflate and Deflate64,\n"
    "RAR 5, 7z (but for Deflate64 and the filters libarchive lacks) and tar are\n"
    "read through libarchive (where the build has it); their listing shows no\n"
    "packed size or CRC-32. LHA is read through lhasa (its CRC-16\n"
    "is checked, not listed); a tar hard link gives the bytes of the member it\n"
    "names. A .gz file holds one member, named after the file without \".gz\".\n"
    "Names are shown in UTF-8 with the system's separator; MEMBER may use \"/\" or\n"
    "\"\\\" between levels (RAR names match in any ASCII case).\n";

int fail(const char* path, const std::string& what) {
    fprintf(stderr, "tidyarc: %s: %s\n", path, what.c_str());
    return 1;
}

const char* grade(ArchiveStatus status) {
    switch (status) {
    case ArchiveStatus::Encrypted: return "encrypted";
    case ArchiveStatus::Unsupported: return "unsupported";
    case ArchiveStatus::TooLarge:
    case ArchiveStatus::NoMemory: return "beyond limits";
    case ArchiveStatus::IoError: return "cannot be read";
    case ArchiveStatus::NotArchive: return "not an archive of its kind";
    case ArchiveStatus::MissingVolume: return "volume missing";
    default: return "damaged";
    }
}

std::string why(const MemberSource& source, ArchiveStatus status) {
    const ArchiveError& e = source.error();
    std::string text = e.step;
    if (e.detail[0]) text += text.empty() ? e.detail : std::string(": ") + e.detail;
    if (text.empty()) text = "cannot be read";
    return text + " (" + grade(status) + ")";
}

// Only a regular file is opened: anything else is named for what it is.
bool refuse_non_file(const char* path, int* status) {
    switch (path_kind(path)) {
    case 1: return false;
    case 0: *status = fail(path, "no such file"); return true;
    case 2: *status = fail(path, "is a symbolic link"); return true;
    case 3: *status = fail(path, "is a folder"); return true;
    default: *status = fail(path, "is not a regular file"); return true;
    }
}

void print_row(const SourceMember& m) {
    char length[24], packed[24], crc[12];
    if (m.size_known) snprintf(length, sizeof length, "%llu", static_cast<unsigned long long>(m.size));
    else snprintf(length, sizeof length, "?");
    if (m.packed_known) snprintf(packed, sizeof packed, "%llu", static_cast<unsigned long long>(m.packed));
    else snprintf(packed, sizeof packed, "-");
    if (m.crc_known) snprintf(crc, sizeof crc, "%08x", m.crc);
    else snprintf(crc, sizeof crc, "-");
    printf("%10s %10s %-8s %-9s %s\n", length, packed, crc, m.method.c_str(), shown_member_name(m.name).c_str());
}

int list(const char* path, MemberSource& source) {
    printf("%10s %10s %-8s %-9s %s\n", "Length", "Packed", "CRC-32", "Method", "Name");
    SourceMember m;
    ArchiveStatus status;
    while ((status = source.next(m)) == ArchiveStatus::Ok) print_row(m);
    source.close();
    return status == ArchiveStatus::End ? 0 : fail(path, why(source, status));
}

// The member's bytes as they come, to standard output.
struct StandardOutput final : MemberSink {
    bool put(const unsigned char* bytes, size_t count) override {
        written = true;
        if (fwrite(bytes, 1, count, stdout) == count) return true;
        refused = true;
        return false;
    }
    bool written = false;
    bool refused = false;
};

// *unsupported is set when the member was found but needs a decoder this
// source lacks (nothing reported then).
int extract(const char* path, MemberSource& source, const char* wanted, bool fold_case, bool* unsupported) {
    SourceMember m;
    ArchiveStatus status;
    while ((status = source.next(m)) == ArchiveStatus::Ok) {
        if (!same_member_name(m.name, wanted, fold_case)) continue;
        const std::string name = shown_member_name(m.name);
        StandardOutput out;
        const ArchiveStatus read = source.stream(out);
        if (read == ArchiveStatus::Unsupported && unsupported && !out.written) {
            *unsupported = true;
            return 1;
        }
        if (read == ArchiveStatus::Ok && fflush(stdout) != 0) return fail(path, "cannot write to standard output");
        if (read == ArchiveStatus::IoError && out.refused) return fail(path, "cannot write to standard output");
        if (read != ArchiveStatus::Ok) {
            fflush(stdout);
            return fail(path, name + ": " + why(source, read) +
                                  (out.written ? "; the output written is partial" : ""));
        }
        return 0;
    }
    if (status != ArchiveStatus::End) return fail(path, why(source, status));
    return fail(path, std::string("no member named ") + wanted);
}

}  // namespace

int main(int argc, char** argv) {
    const bool listing = argc == 3 && strcmp(argv[1], "list") == 0;
    const bool extracting = argc == 4 && strcmp(argv[1], "extract") == 0;
    if (!listing && !extracting) {
        fputs(Usage, stderr);
        return 2;
    }
    const std::vector<std::string> args = program_arguments(argc, argv);
    use_utf8_character_type();  // the archive library's names in UTF-8
    if (extracting) binary_standard_output();  // the member's bytes, unchanged
    const char* path = args[2].c_str();
    // A name that is the extension alone names no archive.
    const ArchiveName* archive = archive_name_of(path);
    if (!archive || strlen(path) <= strlen(archive->extension)) {
        fprintf(stderr, "tidyarc: %s: not a .zip, .rar, .gz, .7z, tar, .lha, .lzh, .lzs or .pma file\n", path);
        return 2;
    }
    int status = 0;
    if (refuse_non_file(path, &status)) return status;
    const ArchiveKind kind = archive->kind;
    if (read_only_by_libarchive(kind) && !la_available())
        return fail(path, "this build does not read this format");
    // A RAR archive our reader can walk is listed by it (it shows every
    // version's headers), and a member is taken out by it unless it needs a
    // decoder only libarchive has. RAR names match without regard to ASCII
    // case, as the systems that wrote them compare them.
    const bool rar = kind == ArchiveKind::Rar;
    if (rar) {
        std::unique_ptr<MemberSource> own = make_rar_source();
        if (own->open(path) == ArchiveStatus::Ok) {
            if (listing) return list(path, *own);
            bool unsupported = false;
            const int result = extract(path, *own, args[3].c_str(), true, la_available() ? &unsupported : nullptr);
            if (!unsupported) return result;
        }
    }
    std::unique_ptr<MemberSource> source = route_archive(path, kind);
    const ArchiveStatus opened = source->open(path);
    if (opened != ArchiveStatus::Ok) return fail(path, why(*source, opened));
    return listing ? list(path, *source) : extract(path, *source, args[3].c_str(), rar, nullptr);
}

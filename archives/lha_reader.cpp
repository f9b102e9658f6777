// LHA archives read through lhasa.
//
// lhasa reads the file through the stream given here (read and skip on a
// file opened through the platform layer), so every byte it takes is
// counted: after it hands over a header, the count is where that header
// ends and its member's packed data begins. It gives one answer, no header,
// both at the end of an archive and at a header it cannot read; the two are
// told apart here by what the file holds where the next header belongs:
// nothing, the zero byte that ends an archive, or the padding of a file
// transfer, is the end; anything else is a damaged header, and a member
// whose packed data would run past the end of the file is an archive cut
// short.
//
// A member's data comes from lhasa's decoder for its method (a method it
// has no decoder for is refused by its name) and is checked here against
// the stored size and CRC-16; lhasa checks neither while it reads.
//
// Names are taken from the raw header, not from lhasa's tidied copy (it
// lowercases names of DOS archivers and folds "." and ".." away): the
// stored bytes, at the header's explicit offsets, bounds checked.
#include "archives/lha_reader.h"

#include "archives/member_name.h"
#include "archives/member_source.h"

#if TIDY_HAVE_LHASA

#include <lhasa.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// The common header: the method at 2..6 ("-lh5-"), the level at 20.
constexpr size_t LEVEL_AT = 20;
// Levels 0 and 1: the name's length at 21, the name from 22; level 1's
// first extension size is the base header's last two bytes, at its size
// byte's value (offset 0), and the extensions follow at that value + 2.
constexpr size_t L01_SIZE_AT = 0;
constexpr size_t L01_NAME_LENGTH_AT = 21;
constexpr size_t L01_NAME_AT = 22;
// Level 2: the first extension size at 24, extensions from 26 (2-byte sizes).
constexpr size_t L2_FIRST_EXTENSION = 24;
// Level 3: the first extension size at 28, extensions from 32 (4-byte sizes).
constexpr size_t L3_FIRST_EXTENSION = 28;
// The operating system byte of levels 2 and 3, at 23; of level 1, the byte
// before its first extension size.
constexpr size_t L23_OS_AT = 23;
// Extension types that carry the name.
constexpr unsigned char EXT_FILE_NAME = 0x01;
constexpr unsigned char EXT_FOLDER_NAME = 0x02;
constexpr unsigned char FOLDER_SEPARATOR = 0xFF;
// Unpacked bytes handed on at a time when a member is streamed.
constexpr size_t STREAM_PIECE = 65536;
// Windows archivers add the names in UTF-16 (little-endian), the folder's
// levels separated by 0xFFFF.
constexpr unsigned char EXT_UNICODE_FILE_NAME = 0x44;
constexpr unsigned char EXT_UNICODE_FOLDER_NAME = 0x45;
constexpr unsigned UNICODE_FOLDER_SEPARATOR = 0xFFFF;
// The method of folders (and of links, which say so in their Unix mode).
constexpr const char* METHOD_FOLDER = "-lhd-";
// The operating system byte of an archiver that does not say (and of
// every level 0 header, which has none).
constexpr unsigned char OS_UNKNOWN = 0x00;
// The code page of Japanese names.
constexpr unsigned SHIFT_JIS_CODE_PAGE = 932;
// LHark writes its own method under lh7's name, marked by this
// operating system byte; lhasa has no decoder for it.
constexpr unsigned char LHARK_OS = 0x20;
constexpr const char* METHOD_LH7 = "-lh7-";
// The byte that ends an archive where a header's size would be.
constexpr unsigned char END_MARK = 0x00;
// What may follow the last member in place of the end byte: transfers by
// XMODEM and copies made on DOS filled the last block with 0x1A.
constexpr unsigned char PADDING = 0x1A;
constexpr uint64_t LONGEST_PADDING = 4096;
// lhasa looks this far into a file for its first header (past a
// self-extracting program).
constexpr size_t FIRST_HEADER_WITHIN = 65536;
// The most a header may take, its extensions included: a level 2 header's
// size has 16 bits, and no archiver writes longer ones at levels 1 and 3.
// A level 1 header's extensions are a chain lhasa follows as far as it
// goes, growing the header by each (so in time that grows as its square).
constexpr uint64_t LONGEST_HEADER = 64u << 10;
// Longer names keep their last bytes, extension included.
constexpr size_t LONGEST_NAME = 4096;

constexpr const char* STEP_OPEN = "Opening";
constexpr const char* STEP_HEADER = "Reading header";
constexpr const char* STEP_DATA = "Reading data";

unsigned le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Everything one open archive holds.
struct LhaArchive {
    FILE* file = nullptr;
    uint64_t file_size = 0;
    uint64_t position = 0;       // bytes of the file lhasa has taken (read or skipped)
    bool skip_failed = false;    // lhasa asked to skip past the end of the file
    bool in_header = false;      // lhasa is reading a header
    uint64_t header_read = 0;    // bytes of it read so far
    bool header_too_long = false;
    LHAInputStream* stream = nullptr;
    LHAReader* reader = nullptr;
    LHAFileHeader* header = nullptr;  // the current member's, owned by lhasa
    uint64_t data_end = 0;       // where the current member's packed data ends
    uint32_t members = 0;
    bool decodable = false;      // lhasa has a decoder for the current member's method
    bool lhark = false;          // the current member is packed by LHark
    bool ended = false;
    ArchiveStatus end_status = ArchiveStatus::End;
};

namespace {

int stream_read(void* handle, void* buf, size_t size) {
    auto* a = static_cast<LhaArchive*>(handle);
    if (a->in_header) {
        // A header is read once it has been found: past the self-extracting
        // program lhasa may look through first, no more than LONGEST_HEADER.
        const uint64_t allowed = LONGEST_HEADER + (a->members == 0 ? FIRST_HEADER_WITHIN : 0);
        if (a->header_read + size > allowed) {
            a->header_too_long = true;
            return -1;
        }
        a->header_read += size;
    }
    const size_t got = std::fread(buf, 1, size, a->file);
    if (got == 0 && std::ferror(a->file)) return -1;
    a->position += got;
    return static_cast<int>(got);
}

// A skip past the end of the file fails (and is remembered): lhasa then
// gives no further header.
int stream_skip(void* handle, size_t bytes) {
    auto* a = static_cast<LhaArchive*>(handle);
    if (bytes > a->file_size - a->position || !seek_file(a->file, static_cast<int64_t>(bytes), SEEK_CUR)) {
        a->skip_failed = true;
        return 0;
    }
    a->position += bytes;
    return 1;
}

// The file stays ours: LhaArchive closes it.
void stream_close(void*) {}

const LHAInputStreamType StreamType = {stream_read, stream_skip, stream_close};

// Whether bytes at p look like the start of a header, as lhasa looks for
// the first one: a method "-lh?-", "-lz4-", "-lz5-", "-lzs-" or "-pm?-" at 2.
bool header_at(const unsigned char* p) {
    if (p[2] != '-' || p[6] != '-') return false;
    if (p[3] == 'l' && p[4] == 'h') return true;
    if (p[3] == 'l' && p[4] == 'z') return p[5] == '4' || p[5] == '5' || p[5] == 's';
    return p[3] == 'p' && p[4] == 'm' && p[5] != 's';
}

// The offset of the first thing that looks like a header, or -1.
int64_t first_header_offset(FILE* file) {
    std::vector<unsigned char> head(FIRST_HEADER_WITHIN + 8);
    if (!seek_file(file, 0, SEEK_SET)) return -1;
    const size_t got = std::fread(head.data(), 1, head.size(), file);
    for (size_t i = 0; i + 7 <= got; i++)
        if (header_at(head.data() + i)) return static_cast<int64_t>(i);
    return -1;
}

// DOS, Windows 95 and NT, OS/2, and archivers that do not say: they put
// "\" between levels.
bool dos_archiver(unsigned char os) { return os == 'M' || os == 'w' || os == 'W' || os == '2' || os == OS_UNKNOWN; }

// The name fields of a header: bytes as stored, and the UTF-16 forms some
// Windows archivers add.
struct NameFields {
    std::string file, folder;            // "/" between the folder's levels
    std::string unicode_file, unicode_folder;  // UTF-8, from UTF-16
    bool has_file = false, has_unicode_file = false, has_unicode_folder = false;
};

// The UTF-16 name of an extension, with separator between levels made "/".
std::string from_utf16(const unsigned char* data, size_t size, unsigned separator) {
    std::string units(reinterpret_cast<const char*>(data), size & ~size_t{1});
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        const unsigned low = static_cast<unsigned char>(units[i]), high = static_cast<unsigned char>(units[i + 1]);
        if ((low | (high << 8)) == separator) {
            units[i] = '/';
            units[i + 1] = 0;
        }
    }
    std::string name = utf16le_to_utf8(reinterpret_cast<const unsigned char*>(units.data()), units.size());
    if (!name.empty() && name.back() != '/') name += '/';
    return name;
}

// Reads the name extensions from offset first (the first one's size),
// whose sizes take width bytes. Each extension is its type, its data and
// the next one's size; the walk ends at a size of 0 or one that does not
// fit the header.
void extension_names(const unsigned char* raw, size_t size, size_t first, size_t width, NameFields* names) {
    if (first + width > size) return;
    uint64_t next = width == 2 ? le16(raw + first) : le32(raw + first);
    size_t at = first + width;
    while (next != 0 && next >= 1 + width && next <= size - at) {
        const unsigned char type = raw[at];
        const unsigned char* data = raw + at + 1;
        const size_t data_size = static_cast<size_t>(next) - 1 - width;
        if (type == EXT_FILE_NAME) {
            names->file.assign(reinterpret_cast<const char*>(data), data_size);
            names->has_file = true;
        } else if (type == EXT_FOLDER_NAME) {
            names->folder.assign(reinterpret_cast<const char*>(data), data_size);
            for (char& c : names->folder)
                if (static_cast<unsigned char>(c) == FOLDER_SEPARATOR) c = '/';
            if (!names->folder.empty() && names->folder.back() != '/') names->folder += '/';
        } else if (type == EXT_UNICODE_FILE_NAME) {
            names->unicode_file = from_utf16(data, data_size, 0);
            if (!names->unicode_file.empty()) names->unicode_file.pop_back();
            names->has_unicode_file = true;
        } else if (type == EXT_UNICODE_FOLDER_NAME) {
            names->unicode_folder = from_utf16(data, data_size, UNICODE_FOLDER_SEPARATOR);
            names->has_unicode_folder = true;
        }
        const size_t after = at + static_cast<size_t>(next);
        next = width == 2 ? le16(raw + after - width) : le32(raw + after - width);
        at = after;
    }
}

// Whether a DOS name is Shift_JIS rather than code page 437. Both give
// meaning to most bytes; what tells them apart is how the high bytes stand.
// A name in code page 437 has letters above 0x7F alone between ASCII
// letters ("T\x94ne"), which read as Shift_JIS are pairs of a lead byte and
// an ASCII letter, each on its own. Shift_JIS is taken when the bytes are
// well-formed pairs and one pair is not like that: its second byte above
// 0x7F or not a letter (0x5C, "\", ends many kanji), or two pairs in a row.
bool looks_like_shift_jis(const std::string& bytes) {
    bool telling = false, after_pair = false;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {  // ASCII, half-width katakana
            after_pair = false;
            i++;
            continue;
        }
        if (!((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) || i + 1 >= bytes.size()) return false;
        const unsigned char t = static_cast<unsigned char>(bytes[i + 1]);
        if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
        const bool letter = (t >= 'A' && t <= 'Z') || (t >= 'a' && t <= 'z');
        if (t >= 0x80 || !letter || after_pair) telling = true;
        after_pair = true;
        i += 2;
    }
    return telling;
}

// Stored bytes as UTF-8.
std::string as_utf8(const std::string& bytes, unsigned char os) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (is_valid_utf8(p, bytes.size())) return bytes;
    // Where the header does not say (level 0, or an archiver that leaves
    // the byte 0), bytes 0x80 to 0x9F, controls in Latin-1 and letters in
    // code page 437 and Shift_JIS, tell a DOS name.
    bool dos = dos_archiver(os) && os != OS_UNKNOWN;
    if (os == OS_UNKNOWN)
        for (unsigned char c : bytes)
            if (c >= 0x80 && c <= 0x9F) dos = true;
    // The archivers of Japan (LHA itself, and the X68000's) wrote Shift_JIS.
    std::string japanese;
    if ((dos || os == 'H') && looks_like_shift_jis(bytes) && code_page_to_utf8(SHIFT_JIS_CODE_PAGE, bytes, &japanese))
        return japanese;
    if (os == 'H') return utf8_made_valid(p, bytes.size());
    return dos ? cp437_to_utf8(p, bytes.size()) : latin1_to_utf8(p, bytes.size());
}

// Stored bytes as UTF-8, "\" between levels made "/" for the archivers
// that write it (after decoding: in Shift_JIS the byte is also the second
// half of some characters).
std::string decoded(const std::string& bytes, unsigned char os) {
    std::string name = as_utf8(bytes, os);
    if (dos_archiver(os) || os == 'H')
        for (char& c : name)
            if (c == '\\') c = '/';
    return name;
}

}  // namespace

bool lha_available() { return true; }

bool lha_raw_member_name(const unsigned char* raw, size_t size, std::string* name) {
    if (size <= LEVEL_AT) return false;
    const unsigned level = raw[LEVEL_AT];
    NameFields names;
    unsigned char os = 0;
    if (level <= 1) {
        if (size <= L01_NAME_LENGTH_AT) return false;
        const size_t length = raw[L01_NAME_LENGTH_AT];
        if (L01_NAME_AT + length > size) return false;
        names.file.assign(reinterpret_cast<const char*>(raw + L01_NAME_AT), length);
        names.has_file = true;
        if (level == 1) {
            const size_t base_end = raw[L01_SIZE_AT] + 2u;  // the size byte counts from offset 2
            if (base_end >= L01_NAME_AT + length + 5 && base_end <= size) {
                os = raw[base_end - 3];
                extension_names(raw, size, base_end - 2, 2, &names);
            }
        }
    } else if (level == 2 || level == 3) {
        if (size <= L23_OS_AT) return false;
        os = raw[L23_OS_AT];
        extension_names(raw, size, level == 2 ? L2_FIRST_EXTENSION : L3_FIRST_EXTENSION, level == 2 ? 2 : 4, &names);
    } else {
        return false;
    }
    if (!names.has_file && !names.has_unicode_file && names.folder.empty() && !names.has_unicode_folder) return false;
    std::string whole = (names.has_unicode_folder ? names.unicode_folder : decoded(names.folder, os)) +
                        (names.has_unicode_file ? names.unicode_file : decoded(names.file, os));
    // Absolute and "./" names are taken as relative.
    for (;;) {
        if (!whole.empty() && whole[0] == '/') whole.erase(0, 1);
        else if (whole.compare(0, 2, "./") == 0) whole.erase(0, 2);
        else break;
    }
    while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
    if (whole.size() > LONGEST_NAME) whole.erase(0, whole.size() - LONGEST_NAME);
    *name = utf8_made_valid(reinterpret_cast<const unsigned char*>(whole.data()), whole.size());
    return true;
}

namespace {

void release(LhaArchive* a) {
    if (a->reader) lha_reader_free(a->reader);
    if (a->stream) lha_input_stream_free(a->stream);
    if (a->file) std::fclose(a->file);
    a->reader = nullptr;
    a->stream = nullptr;
    a->file = nullptr;
    a->header = nullptr;
}

// The byte at offset, or -1 where the file has none.
int byte_at(LhaArchive* a, uint64_t offset) {
    if (offset >= a->file_size) return -1;
    const int64_t here = tell_file(a->file);
    unsigned char byte = 0;
    const bool got = seek_file(a->file, static_cast<int64_t>(offset), SEEK_SET) && std::fread(&byte, 1, 1, a->file) == 1;
    if (here >= 0) seek_file(a->file, here, SEEK_SET);
    return got ? byte : -1;
}

// Whether the file from offset on is padding: nothing, or at most
// LONGEST_PADDING bytes of 0x1A (the filler of XMODEM transfers and DOS
// copies) and 0.
bool padding_from(LhaArchive* a, uint64_t offset) {
    if (offset >= a->file_size) return true;
    if (a->file_size - offset > LONGEST_PADDING) return false;
    std::vector<unsigned char> rest(static_cast<size_t>(a->file_size - offset));
    const int64_t here = tell_file(a->file);
    const bool got = seek_file(a->file, static_cast<int64_t>(offset), SEEK_SET) &&
                     std::fread(rest.data(), 1, rest.size(), a->file) == rest.size();
    if (here >= 0) seek_file(a->file, here, SEEK_SET);
    if (!got) return false;
    for (unsigned char c : rest)
        if (c != PADDING && c != END_MARK) return false;
    return true;
}

// An archive as a source of members.
class LhaSource final : public MemberSource {
public:
    ~LhaSource() override { close(); }

    ArchiveStatus open(const char* path) override {
        close();
        a_ = new (std::nothrow) LhaArchive;
        if (!a_) return fail(ArchiveStatus::NoMemory, STEP_OPEN, "out of memory");
        a_->file = open_file(path, "rb");
        if (!a_->file) return fail(ArchiveStatus::IoError, STEP_OPEN, fs_error_text(last_fs_error()));
        const int64_t size = seek_file(a_->file, 0, SEEK_END) ? tell_file(a_->file) : -1;
        if (size < 0) return fail(ArchiveStatus::IoError, STEP_OPEN, "the file cannot be sized");
        a_->file_size = static_cast<uint64_t>(size);
        const int64_t first = first_header_offset(a_->file);
        if (first < 0) return fail(ArchiveStatus::NotArchive, STEP_OPEN, "no LHA header");
        if (!seek_file(a_->file, 0, SEEK_SET)) return fail(ArchiveStatus::IoError, STEP_OPEN, "the file cannot be read");
        first_header_ = static_cast<uint64_t>(first);
        a_->stream = lha_input_stream_new(&StreamType, a_);
        a_->reader = a_->stream ? lha_reader_new(a_->stream) : nullptr;
        if (!a_->reader) return fail(ArchiveStatus::NoMemory, STEP_OPEN, "out of memory");
        // Folders once each, where the archive lists them: no second visit
        // at their end.
        lha_reader_set_dir_policy(a_->reader, LHA_READER_DIR_PLAIN);
        return ArchiveStatus::Ok;
    }

    ArchiveStatus next(SourceMember& member) override {
        if (!a_ || !a_->reader) return ArchiveStatus::End;
        if (a_->ended) return a_->end_status;
        const uint64_t expected = a_->members == 0 ? first_header_ : a_->data_end;
        a_->in_header = true;
        a_->header_read = 0;
        LHAFileHeader* h = lha_reader_next_file(a_->reader);
        a_->in_header = false;
        if (!h) return ended_at(expected);
        if (++a_->members > LHA_MAX_MEMBERS) return stop(ArchiveStatus::TooLarge, STEP_HEADER, "more members than can be walked");
        a_->header = h;
        a_->data_end = a_->position + h->compressed_length;
        if (a_->data_end > a_->file_size)
            return stop(ArchiveStatus::Corrupt, STEP_HEADER,
                        "the archive ends inside the packed data of member " + std::to_string(a_->members));
        const bool folder = std::strcmp(h->compress_method, METHOD_FOLDER) == 0;
        member = SourceMember();
        if (!lha_raw_member_name(h->raw_data, h->raw_data_len, &member.name)) member.name = lhasa_name(h);
        if (h->symlink_target) {
            // A link is stored as "name|target".
            const size_t bar = member.name.find('|');
            if (bar != std::string::npos && bar > 0) member.name.resize(bar);
        }
        if (member.name.empty()) member.name = "%00";
        member.is_file = !folder && !h->symlink_target;
        member.size = h->length;
        member.size_known = true;
        member.packed = h->compressed_length;
        member.packed_known = true;
        member.method.assign(h->compress_method, std::strlen(h->compress_method));
        if (member.method.size() > 2 && member.method.front() == '-' && member.method.back() == '-')
            member.method = member.method.substr(1, member.method.size() - 2);
        char method[sizeof h->compress_method];
        std::memcpy(method, h->compress_method, sizeof method);
        a_->lhark = h->os_type == LHARK_OS && std::strcmp(h->compress_method, METHOD_LH7) == 0;
        a_->decodable = member.is_file && !a_->lhark && lha_decoder_for_name(method) != nullptr;
        current_ = member;
        return ArchiveStatus::Ok;
    }

    void close() override {
        if (!a_) return;
        release(a_);
        delete a_;
        a_ = nullptr;
    }

    const char* format_word() const override { return "LHA"; }

protected:
    ArchiveStatus read_data(unsigned char* dest, uint32_t capacity, uint32_t* got) override {
        *got = 0;
        if (!a_ || !a_->header || a_->ended) return fail(ArchiveStatus::Corrupt, STEP_DATA, "no current member");
        if (!a_->decodable)
            return fail(ArchiveStatus::Unsupported, STEP_DATA,
                        std::string("method ") + (a_->lhark ? "lh7 of LHark" : current_.method) + " is not supported");
        while (*got < capacity) {
            const size_t n = lha_reader_read(a_->reader, dest + *got, capacity - *got);
            if (n == 0) break;
            *got += static_cast<uint32_t>(n);
        }
        // The decoder stops at the listed size (the caller has made room for
        // it and checks it); the CRC-16 is checked here.
        if (*got == current_.size) {
            const uint16_t crc = lha_crc16(0, dest, *got);
            if (crc != a_->header->crc) {
                char text[64];
                std::snprintf(text, sizeof text, "CRC-16 %04x, %04x stored", crc, a_->header->crc);
                return fail(ArchiveStatus::Corrupt, "Checking data", text);
            }
        }
        return ArchiveStatus::Ok;
    }

    ArchiveStatus stream_data(MemberSink& sink) override {
        if (!a_ || !a_->header || a_->ended) return fail(ArchiveStatus::Corrupt, STEP_DATA, "no current member");
        if (!a_->decodable)
            return fail(ArchiveStatus::Unsupported, STEP_DATA,
                        std::string("method ") + (a_->lhark ? "lh7 of LHark" : current_.method) + " is not supported");
        unsigned char piece[STREAM_PIECE];
        uint64_t total = 0;
        uint16_t crc = 0;
        for (;;) {
            const size_t n = lha_reader_read(a_->reader, piece, sizeof piece);
            if (n == 0) break;
            crc = lha_crc16(crc, piece, n);
            total += n;
            if (!sink.put(piece, n)) return ArchiveStatus::Ok;  // the caller says why
        }
        // The CRC-16 of a member of the listed size is checked here; the
        // caller checks the size.
        if (total == current_.size && crc != a_->header->crc) {
            char text[64];
            std::snprintf(text, sizeof text, "CRC-16 %04x, %04x stored", crc, a_->header->crc);
            return fail(ArchiveStatus::Corrupt, "Checking data", text);
        }
        return ArchiveStatus::Ok;
    }

private:
    // lhasa's own reading of the name, where the raw header gives none.
    static std::string lhasa_name(const LHAFileHeader* h) {
        std::string name = h->path ? h->path : "";
        if (h->filename) name += h->filename;
        return utf8_made_valid(reinterpret_cast<const unsigned char*>(name.data()), name.size());
    }

    ArchiveStatus stop(ArchiveStatus status, const char* step, const std::string& detail) {
        a_->ended = true;
        a_->end_status = status;
        return fail(status, step, detail);
    }

    // No further header from lhasa: the end, or where it could read none.
    ArchiveStatus ended_at(uint64_t expected) {
        if (a_->skip_failed)
            return stop(ArchiveStatus::Corrupt, STEP_HEADER,
                        "the archive ends inside the packed data of member " + std::to_string(a_->members));
        if (a_->header_too_long)
            return stop(ArchiveStatus::Corrupt, STEP_HEADER,
                        "header at offset " + std::to_string(expected) + " longer than " +
                            std::to_string(LONGEST_HEADER >> 10) + " KiB");
        const int byte = byte_at(a_, expected);
        if (a_->members > 0 && (byte == END_MARK || padding_from(a_, expected))) {
            a_->ended = true;
            return ArchiveStatus::End;
        }
        if (a_->members == 0 && byte < 0) return stop(ArchiveStatus::NotArchive, STEP_HEADER, "no LHA header");
        return stop(ArchiveStatus::Corrupt, STEP_HEADER, "damaged header at offset " + std::to_string(expected));
    }

    LhaArchive* a_ = nullptr;
    uint64_t first_header_ = 0;
};

}  // namespace

std::unique_ptr<MemberSource> make_lha_source() { return std::unique_ptr<MemberSource>(new LhaSource); }

#else

bool lha_available() { return false; }

std::unique_ptr<MemberSource> make_lha_source() { return make_libarchive_source(ArchiveKind::Lha); }

bool lha_raw_member_name(const unsigned char*, size_t, std::string*) { return false; }

#endif

uint16_t lha_crc16(uint16_t crc, const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Our own 7z reader (see seven_zip_reader.h for which archives it takes).
//
// A 7z archive is a 32-byte signature header (magic 6, version 2, CRC 4,
// next header offset 8, size 8, CRC 4) and packed streams, then the header
// at 32 + offset. Numbers in the header use 7z's own form: the count of
// leading one bits of the first byte is the count of bytes that follow
// (lowest first), and the first byte's remaining low bits are the highest
// part. The header is a tree of property IDs, each section closed by 0:
//   header (1): main streams info (4), files info (5)
//   encoded header (0x17): a streams info whose one folder unpacks to the
//     real header (which may be encoded again)
//   streams info: pack info (6: position, count, sizes 9, CRCs 0x0A),
//     unpack info (7: folders 0x0B with their coders, unpack sizes 0x0C,
//     CRCs), substreams info (8: files per folder 0x0D, sizes 9, CRCs)
//   files info: count, then properties (ID, size, data): empty streams
//     (0x0E), empty files (0x0F), names (0x11, UTF-16LE), attributes (0x15)
// A folder's coders are chained by bind pairs (coder input <- coder
// output); the output bound to nothing is the folder's, the input bound to
// nothing reads the packed stream. Each coder here has one input and one
// output, so a folder is decoded whole, coder after coder, each output of
// the size the header gives it (at most MAX_FOLDER bytes), and its files
// cut from it and checked by their CRC-32.
//
// Branch filters and delta are liblzma's: their input is handed to liblzma
// as LZMA2 chunks stored without compression, behind which liblzma puts the
// filter, whatever coder made the input.
#include "archives/seven_zip_reader.h"

#include "archives/member_source.h"

#if TIDY_HAVE_LIBARCHIVE

#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archives/decoder_guard.h"
#include "archives/deflate64.h"
#include "archives/member_name.h"
#include "platform/platform.h"

namespace {

// --- Format constants -----------------------------------------------------------

constexpr unsigned char MAGIC[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t SIGNATURE_HEADER = 32;
constexpr size_t NEXT_OFFSET = 12, NEXT_SIZE = 20;
constexpr uint64_t K_END = 0x00, K_HEADER = 0x01, K_ARCHIVE_PROPERTIES = 0x02, K_ADDITIONAL = 0x03,
                   K_MAIN_STREAMS = 0x04, K_FILES = 0x05, K_PACK_INFO = 0x06, K_UNPACK_INFO = 0x07,
                   K_SUBSTREAMS = 0x08, K_SIZE = 0x09, K_CRC = 0x0A, K_FOLDER = 0x0B, K_UNPACK_SIZE = 0x0C,
                   K_STREAM_COUNT = 0x0D, K_EMPTY_STREAM = 0x0E, K_EMPTY_FILE = 0x0F, K_NAME = 0x11,
                   K_ATTRIBUTES = 0x15, K_ENCODED_HEADER = 0x17;
constexpr unsigned CODER_ID_SIZE_MASK = 0x0F, CODER_COMPLEX = 0x10, CODER_HAS_PROPERTIES = 0x20;
constexpr uint32_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint64_t CODER_COPY = 0x00, CODER_DELTA = 0x03, CODER_X86 = 0x03030103, CODER_PPC = 0x03030205,
                   CODER_IA64 = 0x03030401, CODER_ARM = 0x03030501, CODER_ARMT = 0x03030701,
                   CODER_SPARC = 0x03030805, CODER_ARM64 = 0x0A, CODER_LZMA = 0x030101, CODER_LZMA2 = 0x21,
                   CODER_DEFLATE = 0x040108, CODER_DEFLATE64 = 0x040109;
constexpr uint64_t MOST_FILES = 1u << 20, MOST_FOLDERS = 1u << 16, MOST_CODERS = 4;
constexpr uint64_t MAX_FOLDER = MAX_DECODER_MEMORY;  // bytes of one unpacked folder (each coder's output)
constexpr uint64_t LONGEST_HEADER = SEVEN_ZIP_LONGEST_HEADER;
constexpr int MOST_ENCODINGS = 4;                      // a header encoded within an encoded header ...
constexpr size_t LZMA2_STORED_CHUNK = 65536;           // the most bytes of one stored LZMA2 chunk

// --- The archive as its header describes it -------------------------------------

struct Coder {
    uint64_t id = 0;
    std::string properties;
};

struct Folder {
    std::vector<Coder> coders;          // in decoding order: the packed stream's first
    std::vector<uint64_t> sizes;        // each coder's output size, in decoding order
    uint64_t pack_index = 0;            // its packed stream
    bool crc_known = false;
    uint32_t crc = 0;
    uint64_t files = 1;                 // substreams
};

struct Entry {
    std::string name;
    bool has_stream = true, is_dir = false;
    uint64_t size = 0;
    bool crc_known = false;
    uint32_t crc = 0;
    size_t folder = 0;
    uint64_t offset = 0;  // in the unpacked folder
};

struct Streams {
    uint64_t pack_position = 0;
    std::vector<uint64_t> pack_sizes;
    std::vector<Folder> folders;
    std::vector<uint64_t> sub_sizes;
    std::vector<bool> sub_crc_known;
    std::vector<uint32_t> sub_crcs;
};

// Reads the header's bytes; any read past the end, or a count beyond what
// the bytes left could hold, marks it bad and gives zeros.
struct Cursor {
    const unsigned char* p;
    size_t size, at = 0;
    bool bad = false;
    size_t left() const { return at <= size ? size - at : 0; }
    unsigned byte() {
        if (at >= size) return bad = true, 0;
        return p[at++];
    }
    uint64_t number() {
        const unsigned first = byte();
        uint64_t value = 0;
        unsigned mask = 0x80;
        for (int i = 0; i < 8; i++) {
            if ((first & mask) == 0) return value | (uint64_t(first & (mask - 1)) << (8 * i));
            value |= uint64_t(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(byte()) << (8 * i);
        return v;
    }
    void skip(uint64_t n) {
        if (n > left()) bad = true, at = size;
        else at += size_t(n);
    }
    uint64_t count(uint64_t most) {
        const uint64_t n = number();
        if (n > most || n > left() + 1) bad = true;
        return bad ? 0 : n;
    }
};

std::vector<bool> bits(Cursor& c, uint64_t n) {
    std::vector<bool> v(size_t(n), false);
    unsigned b = 0, mask = 0;
    for (uint64_t i = 0; i < n && !c.bad; i++) {
        if (mask == 0) b = c.byte(), mask = 0x80;
        v[size_t(i)] = (b & mask) != 0;
        mask >>= 1;
    }
    return v;
}

std::vector<bool> defined(Cursor& c, uint64_t n) {
    if (c.byte()) return std::vector<bool>(size_t(n), true);
    return bits(c, n);
}

void digests(Cursor& c, uint64_t n, std::vector<bool>& known, std::vector<uint32_t>& crcs) {
    known = defined(c, n);
    crcs.assign(size_t(n), 0);
    for (uint64_t i = 0; i < n && !c.bad; i++)
        if (known[size_t(i)]) crcs[size_t(i)] = c.u32();
}

// A folder: its coders put in decoding order (each one-input, one-output),
// or false when it is of another shape.
bool folder(Cursor& c, Folder& f) {
    const uint64_t coders = c.number();
    if (coders == 0 || coders > MOST_CODERS) return false;
    std::vector<Coder> listed(static_cast<size_t>(coders));
    for (Coder& k : listed) {
        const unsigned flag = c.byte();
        const unsigned id_size = flag & CODER_ID_SIZE_MASK;
        if (id_size > 8 || (flag & CODER_COMPLEX) || (flag & 0x80)) return false;
        for (unsigned i = 0; i < id_size; i++) k.id = (k.id << 8) | c.byte();
        if (flag & CODER_HAS_PROPERTIES) {
            const uint64_t size = c.number();
            if (size > c.left()) return false;
            k.properties.assign(reinterpret_cast<const char*>(c.p + c.at), size_t(size));
            c.skip(size);
        }
    }
    // Bind pairs: coder (in) takes the output of coder (out); the output
    // bound to nothing is the folder's. One-input coders make a chain.
    std::vector<int64_t> input_from(size_t(coders), -1);
    std::vector<bool> output_bound(size_t(coders), false);
    for (uint64_t i = 0; i + 1 < coders; i++) {
        const uint64_t in = c.number(), out = c.number();
        if (in >= coders || out >= coders || input_from[size_t(in)] >= 0 || output_bound[size_t(out)]) return false;
        input_from[size_t(in)] = int64_t(out);
        output_bound[size_t(out)] = true;
    }
    // The chain from the folder's last coder back to the one reading the
    // packed stream.
    std::vector<size_t> chain;
    int64_t k = 0;
    while (k < int64_t(coders) && output_bound[size_t(k)]) k++;
    while (k >= 0 && chain.size() <= coders) {
        chain.push_back(size_t(k));
        k = input_from[size_t(k)];
    }
    if (chain.size() != coders) return false;
    // The unpack sizes come later in the coders' listed order: until then
    // each slot holds its coder's listed index.
    for (size_t i = chain.size(); i-- > 0;) {
        f.coders.push_back(listed[chain[i]]);
        f.sizes.push_back(chain[i]);
    }
    return !c.bad;
}

bool streams_info(Cursor& c, Streams& s) {
    uint64_t id = c.number();
    uint64_t pack_streams = 0;
    if (id == K_PACK_INFO) {
        s.pack_position = c.number();
        pack_streams = c.count(MOST_FOLDERS);
        for (id = c.number(); id != K_END && !c.bad; id = c.number()) {
            if (id == K_SIZE) {
                s.pack_sizes.resize(size_t(pack_streams));
                for (uint64_t& size : s.pack_sizes) size = c.number();
            } else if (id == K_CRC) {
                std::vector<bool> known;
                std::vector<uint32_t> crcs;
                digests(c, pack_streams, known, crcs);
            } else {
                return false;
            }
        }
        id = c.number();
    }
    if (id == K_UNPACK_INFO) {
        if (c.number() != K_FOLDER) return false;
        const uint64_t folders = c.count(MOST_FOLDERS);
        if (c.byte() != 0) return false;  // folders kept elsewhere
        s.folders.resize(size_t(folders));
        for (Folder& f : s.folders)
            if (!folder(c, f)) return false;
        if (c.number() != K_UNPACK_SIZE) return false;
        uint64_t pack = 0;
        for (Folder& f : s.folders) {
            std::vector<uint64_t> listed(f.coders.size());
            for (uint64_t& size : listed) size = c.number();
            for (uint64_t& slot : f.sizes) slot = listed[size_t(slot)];  // slot held the listed index
            f.pack_index = pack++;
        }
        for (id = c.number(); id != K_END && !c.bad; id = c.number()) {
            if (id != K_CRC) return false;
            std::vector<bool> known;
            std::vector<uint32_t> crcs;
            digests(c, folders, known, crcs);
            for (size_t i = 0; i < s.folders.size() && i < known.size(); i++) {
                s.folders[i].crc_known = known[i];
                s.folders[i].crc = crcs[i];
            }
        }
        id = c.number();
    }
    if (id == K_SUBSTREAMS) {
        id = c.number();
        if (id == K_STREAM_COUNT) {
            for (Folder& f : s.folders) f.files = c.count(MOST_FILES);
            id = c.number();
        }
        for (const Folder& f : s.folders) {
            const uint64_t total = f.sizes.empty() ? 0 : f.sizes.back();
            uint64_t sum = 0;
            for (uint64_t i = 0; i + 1 < f.files && id == K_SIZE; i++) {
                const uint64_t size = c.number();
                s.sub_sizes.push_back(size);
                sum += size;
            }
            if (f.files == 0) continue;
            if (sum > total) return false;
            if (id != K_SIZE && f.files > 1) return false;
            s.sub_sizes.push_back(total - sum);
        }
        if (id == K_SIZE) id = c.number();
        // CRCs are listed for the files whose folder does not give one.
        uint64_t unknown = 0;
        for (const Folder& f : s.folders)
            if (!(f.files == 1 && f.crc_known)) unknown += f.files;
        std::vector<bool> known;
        std::vector<uint32_t> crcs;
        for (; id != K_END && !c.bad; id = c.number()) {
            if (id != K_CRC) return false;
            digests(c, unknown, known, crcs);
        }
        size_t next = 0;
        for (const Folder& f : s.folders) {
            for (uint64_t i = 0; i < f.files; i++) {
                if (f.files == 1 && f.crc_known) {
                    s.sub_crc_known.push_back(true);
                    s.sub_crcs.push_back(f.crc);
                } else {
                    s.sub_crc_known.push_back(next < known.size() && known[next]);
                    s.sub_crcs.push_back(next < crcs.size() ? crcs[next] : 0);
                    next++;
                }
            }
        }
        id = c.number();
    } else {
        for (const Folder& f : s.folders) {
            s.sub_sizes.push_back(f.sizes.empty() ? 0 : f.sizes.back());
            s.sub_crc_known.push_back(f.crc_known);
            s.sub_crcs.push_back(f.crc);
        }
    }
    return id == K_END && !c.bad && s.pack_sizes.size() >= s.folders.size();
}

// --- Coders -------------------------------------------------------------------------

bool is_branch_filter(uint64_t id) {
    return id == CODER_X86 || id == CODER_PPC || id == CODER_IA64 || id == CODER_ARM || id == CODER_ARMT ||
           id == CODER_SPARC || id == CODER_ARM64 || id == CODER_DELTA;
}

bool reads(uint64_t id) {
    return id == CODER_COPY || id == CODER_LZMA || id == CODER_LZMA2 || id == CODER_DEFLATE ||
           id == CODER_DEFLATE64 || is_branch_filter(id);
}

// A folder libarchive 3.6 cannot unpack: Deflate64, the ARM64 filter, or a
// filter after a coder other than LZMA and LZMA2.
bool library_lacks(const Folder& f) {
    for (size_t i = 0; i < f.coders.size(); i++) {
        const uint64_t id = f.coders[i].id;
        if (id == CODER_DEFLATE64 || id == CODER_ARM64) return true;
        if (is_branch_filter(id) && (i == 0 || (f.coders[i - 1].id != CODER_LZMA && f.coders[i - 1].id != CODER_LZMA2)))
            return true;
    }
    return false;
}

lzma_vli lzma_filter_of(uint64_t id) {
    switch (id) {
    case CODER_X86: return LZMA_FILTER_X86;
    case CODER_PPC: return LZMA_FILTER_POWERPC;
    case CODER_IA64: return LZMA_FILTER_IA64;
    case CODER_ARM: return LZMA_FILTER_ARM;
    case CODER_ARMT: return LZMA_FILTER_ARMTHUMB;
    case CODER_SPARC: return LZMA_FILTER_SPARC;
    case CODER_ARM64: return LZMA_FILTER_ARM64;
    default: return LZMA_FILTER_DELTA;
    }
}

// Runs a raw liblzma chain over the whole input into exactly out.size() bytes.
bool run_lzma(const lzma_filter* filters, const std::string& in, std::string& out) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
    stream.next_in = reinterpret_cast<const uint8_t*>(in.data());
    stream.avail_in = in.size();
    stream.next_out = reinterpret_cast<uint8_t*>(&out[0]);
    stream.avail_out = out.size();
    lzma_ret r = LZMA_OK;
    while (stream.avail_out > 0 && r == LZMA_OK) r = lzma_code(&stream, LZMA_FINISH);
    const bool full = stream.avail_out == 0 && (r == LZMA_OK || r == LZMA_STREAM_END);
    lzma_end(&stream);
    return full;
}

// One coder: in (its whole input) to out (of its listed size).
ArchiveStatus decode(const Coder& k, const std::string& in, std::string& out, std::string& why) {
    if (k.id == CODER_COPY) {
        if (in.size() < out.size()) return why = "stored data cut short", ArchiveStatus::Corrupt;
        out.assign(in, 0, out.size());
        return ArchiveStatus::Ok;
    }
    if (k.id == CODER_DEFLATE || k.id == CODER_DEFLATE64) {
        if (k.id == CODER_DEFLATE64) {
            struct Whole {
                const std::string* in;
                bool given;
            } whole{&in, false};
            auto source = [](void* context, const unsigned char** piece) -> size_t {
                auto* w = static_cast<Whole*>(context);
                if (w->given) return 0;
                w->given = true;
                *piece = reinterpret_cast<const unsigned char*>(w->in->data());
                return w->in->size();
            };
            const Deflate64Result r =
                deflate64_decode(source, &whole, reinterpret_cast<unsigned char*>(&out[0]), out.size());
            if (r == Deflate64Result::NoMemory) return why = "out of memory", ArchiveStatus::NoMemory;
            if (r != Deflate64Result::Ok) return why = "damaged Deflate64 data", ArchiveStatus::Corrupt;
            return ArchiveStatus::Ok;
        }
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return why = "out of memory", ArchiveStatus::NoMemory;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(&out[0]);
        z.avail_out = static_cast<uInt>(out.size());
        const int r = inflate(&z, Z_FINISH);
        const bool full = z.avail_out == 0 && (r == Z_STREAM_END || r == Z_OK || r == Z_BUF_ERROR);
        inflateEnd(&z);
        if (!full) return why = "damaged deflate data", ArchiveStatus::Corrupt;
        return ArchiveStatus::Ok;
    }
    lzma_options_lzma lzma_options{};
    lzma_options_delta delta_options{};
    lzma_filter filters[3] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (k.id == CODER_LZMA || k.id == CODER_LZMA2) {
        filters[0].id = k.id == CODER_LZMA ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2;
        void* decoded = nullptr;
        if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(k.properties.data()),
                                   k.properties.size()) != LZMA_OK)
            return why = "damaged coder properties", ArchiveStatus::Corrupt;
        decoded = filters[0].options;
        if (static_cast<lzma_options_lzma*>(decoded)->dict_size > MAX_DECODER_MEMORY) {
            free(decoded);
            return why = "its decoder needs more than 64 MiB", ArchiveStatus::TooLarge;
        }
        const bool ok = run_lzma(filters, in, out);
        free(decoded);
        if (!ok) return why = "damaged LZMA data", ArchiveStatus::Corrupt;
        return ArchiveStatus::Ok;
    }
    // A filter: its input as stored LZMA2 chunks (control 1 resets the
    // dictionary, 2 does not; then the size less one, big-endian; 0 ends).
    if (in.size() < out.size()) return why = "filter input cut short", ArchiveStatus::Corrupt;
    std::string chunks;
    chunks.reserve(out.size() + out.size() / LZMA2_STORED_CHUNK * 3 + 4);
    for (size_t at = 0; at < out.size(); at += LZMA2_STORED_CHUNK) {
        const size_t n = out.size() - at < LZMA2_STORED_CHUNK ? out.size() - at : LZMA2_STORED_CHUNK;
        chunks += static_cast<char>(at == 0 ? 1 : 2);
        chunks += static_cast<char>((n - 1) >> 8);
        chunks += static_cast<char>((n - 1) & 0xFF);
        chunks.append(in, at, n);
    }
    chunks += '\0';
    filters[0].id = lzma_filter_of(k.id);
    if (k.id == CODER_DELTA) {
        delta_options.type = LZMA_DELTA_TYPE_BYTE;
        delta_options.dist = k.properties.empty() ? 1 : static_cast<unsigned char>(k.properties[0]) + 1u;
        filters[0].options = &delta_options;
    } else if (!k.properties.empty()) {
        return why = "a filter with a start offset", ArchiveStatus::Unsupported;
    }
    if (lzma_lzma_preset(&lzma_options, 0)) return why = "out of memory", ArchiveStatus::NoMemory;
    lzma_options.dict_size = LZMA_DICT_SIZE_MIN;
    filters[1].id = LZMA_FILTER_LZMA2;
    filters[1].options = &lzma_options;
    if (!run_lzma(filters, chunks, out)) return why = "the filter could not be applied", ArchiveStatus::Corrupt;
    return ArchiveStatus::Ok;
}

// --- The reader ---------------------------------------------------------------------

struct SevenZipArchive {
    FILE* file = nullptr;
    int64_t file_size = 0;
    Streams streams;
    std::vector<Entry> entries;
    size_t next_entry = 0;
    size_t folder_held = SIZE_MAX;  // the folder unpacked in `unpacked`
    std::string unpacked;
    ArchiveStatus folder_status = ArchiveStatus::Ok;
    std::string why;
};

bool read_at(FILE* f, uint64_t at, std::string& out, uint64_t size) {
    if (at > uint64_t(INT64_MAX) || !seek_file(f, int64_t(at), SEEK_SET)) return false;
    out.assign(size_t(size), '\0');
    return size == 0 || std::fread(&out[0], 1, size_t(size), f) == size;
}

// Unpacks folder i (of these streams) into out.
ArchiveStatus unpack_folder(SevenZipArchive& a, const Streams& s, size_t i, std::string& out, std::string& why) {
    const Folder& f = s.folders[i];
    uint64_t at = SIGNATURE_HEADER + s.pack_position;
    for (uint64_t k = 0; k < f.pack_index; k++) at += s.pack_sizes[size_t(k)];
    const uint64_t packed = s.pack_sizes[size_t(f.pack_index)];
    if (at > uint64_t(a.file_size) || packed > uint64_t(a.file_size) - at)
        return why = "packed data past the end of the file", ArchiveStatus::Corrupt;
    std::string in;
    if (!read_at(a.file, at, in, packed)) return why = "packed data cannot be read", ArchiveStatus::IoError;
    for (size_t k = 0; k < f.coders.size(); k++) {
        if (!reads(f.coders[k].id)) return why = std::string("coder ") + seven_zip_coder_name(f.coders[k].id), ArchiveStatus::Unsupported;
        if (f.sizes[k] > MAX_FOLDER) return why = "a folder larger than 64 MiB", ArchiveStatus::TooLarge;
        std::string next(size_t(f.sizes[k]), '\0');
        const ArchiveStatus status = decode(f.coders[k], in, next, why);
        if (status != ArchiveStatus::Ok) return status;
        in.swap(next);
    }
    if (f.crc_known && uint32_t(crc32(0, reinterpret_cast<const Bytef*>(in.data()), uInt(in.size()))) != f.crc)
        return why = "folder CRC-32 differs", ArchiveStatus::Corrupt;
    out.swap(in);
    return ArchiveStatus::Ok;
}

bool files_info(Cursor& c, SevenZipArchive& a) {
    const uint64_t files = c.count(MOST_FILES);
    a.entries.assign(size_t(files), Entry());
    std::vector<bool> empty_stream(size_t(files), false), empty_file;
    for (uint64_t id = c.number(); id != K_END && !c.bad; id = c.number()) {
        const uint64_t size = c.number();
        if (size > c.left()) return false;
        Cursor p{c.p + c.at, size_t(size)};
        c.skip(size);
        if (id == K_EMPTY_STREAM) {
            empty_stream = bits(p, files);
        } else if (id == K_EMPTY_FILE) {
            uint64_t empties = 0;
            for (bool e : empty_stream) empties += e;
            empty_file = bits(p, empties);
        } else if (id == K_NAME) {
            if (p.byte() != 0) return false;
            for (Entry& e : a.entries) {
                std::string utf16;
                while (p.left() >= 2) {
                    const unsigned lo = p.byte(), hi = p.byte();
                    if (lo == 0 && hi == 0) break;
                    utf16 += static_cast<char>(lo);
                    utf16 += static_cast<char>(hi);
                }
                e.name = utf16le_to_utf8(reinterpret_cast<const unsigned char*>(utf16.data()), utf16.size());
            }
        } else if (id == K_ATTRIBUTES) {
            const std::vector<bool> known = defined(p, files);
            if (p.byte() != 0) return false;
            for (size_t i = 0; i < a.entries.size() && !p.bad; i++)
                if (known[i] && (p.u32() & ATTRIBUTE_DIRECTORY)) a.entries[i].is_dir = true;
        }
        if (p.bad) return false;
    }
    size_t empty_index = 0, stream = 0;
    std::vector<uint64_t> folder_offset(a.streams.folders.size(), 0);
    size_t folder = 0;
    uint64_t in_folder = 0;
    for (size_t i = 0; i < a.entries.size(); i++) {
        Entry& e = a.entries[i];
        if (e.name.empty()) e.name = "%00";
        e.name = with_slashes(e.name);
        if (empty_stream[i]) {
            const bool is_file = empty_index < empty_file.size() && empty_file[empty_index];
            empty_index++;
            e.has_stream = false;
            if (!is_file) e.is_dir = true;
            continue;
        }
        while (folder < a.streams.folders.size() && in_folder >= a.streams.folders[folder].files) folder++, in_folder = 0;
        if (folder >= a.streams.folders.size() || stream >= a.streams.sub_sizes.size()) return false;
        e.folder = folder;
        e.size = a.streams.sub_sizes[stream];
        e.crc_known = a.streams.sub_crc_known[stream];
        e.crc = a.streams.sub_crcs[stream];
        e.offset = folder_offset[folder];
        folder_offset[folder] += e.size;
        stream++;
        in_folder++;
    }
    return !c.bad;
}

// Reads the header (unpacking encoded ones) and the file list.
ArchiveStatus open_archive(SevenZipArchive& a, const char* path, std::string& why) {
    a.file = open_file(path, "rb");
    if (!a.file) return why = "cannot be opened", ArchiveStatus::IoError;
    if (!seek_file(a.file, 0, SEEK_END)) return why = "cannot be sized", ArchiveStatus::IoError;
    a.file_size = tell_file(a.file);
    std::string signature;
    if (!read_at(a.file, 0, signature, SIGNATURE_HEADER) || std::memcmp(signature.data(), MAGIC, sizeof MAGIC) != 0)
        return why = "no 7z signature", ArchiveStatus::NotArchive;
    uint64_t offset = 0, size = 0;
    for (int i = 7; i >= 0; i--) {
        offset = (offset << 8) | static_cast<unsigned char>(signature[NEXT_OFFSET + i]);
        size = (size << 8) | static_cast<unsigned char>(signature[NEXT_SIZE + i]);
    }
    if (size > LONGEST_HEADER || offset > uint64_t(a.file_size) || size > uint64_t(a.file_size) - SIGNATURE_HEADER - offset)
        return why = "its header runs past the end of the file", ArchiveStatus::Corrupt;
    std::string header;
    if (!read_at(a.file, SIGNATURE_HEADER + offset, header, size)) return why = "header cannot be read", ArchiveStatus::IoError;
    for (int round = 0; round <= MOST_ENCODINGS; round++) {
        Cursor c{reinterpret_cast<const unsigned char*>(header.data()), header.size()};
        const uint64_t kind = c.number();
        if (kind == K_HEADER) {
            uint64_t id = c.number();
            if (id == K_ARCHIVE_PROPERTIES || id == K_ADDITIONAL) return why = "header properties", ArchiveStatus::Unsupported;
            if (id == K_MAIN_STREAMS) {
                if (!streams_info(c, a.streams)) return why = "damaged header", ArchiveStatus::Corrupt;
                id = c.number();
            }
            if (id == K_FILES) {
                if (!files_info(c, a)) return why = "damaged file list", ArchiveStatus::Corrupt;
                id = c.number();
            }
            if (id != K_END) return why = "damaged header", ArchiveStatus::Corrupt;
            return ArchiveStatus::Ok;
        }
        if (kind != K_ENCODED_HEADER) return why = "damaged header", ArchiveStatus::Corrupt;
        Streams packed;
        if (!streams_info(c, packed) || packed.folders.size() != 1) return why = "damaged packed header", ArchiveStatus::Corrupt;
        if (packed.folders[0].sizes.back() > LONGEST_HEADER) return why = "a header larger than 16 MiB", ArchiveStatus::TooLarge;
        std::string unpacked;
        const ArchiveStatus status = unpack_folder(a, packed, 0, unpacked, why);
        if (status != ArchiveStatus::Ok) return status;
        header.swap(unpacked);
    }
    return why = "a header encoded too many times", ArchiveStatus::Corrupt;
}

class SevenZipSource final : public MemberSource {
public:
    ~SevenZipSource() override { close(); }
    ArchiveStatus open(const char* path) override {
        close();
        archive_ = new SevenZipArchive;
        std::string why;
        const ArchiveStatus status = open_archive(*archive_, path, why);
        if (status != ArchiveStatus::Ok) {
            close();
            return fail(status, "Opening", why);
        }
        return status;
    }
    ArchiveStatus next(SourceMember& member) override {
        if (!archive_ || archive_->next_entry >= archive_->entries.size()) return ArchiveStatus::End;
        const Entry& e = archive_->entries[archive_->next_entry++];
        member = SourceMember();
        member.name = e.name;
        member.size = e.size;
        member.size_known = true;
        member.is_file = !e.is_dir;
        member.crc_known = e.crc_known && e.has_stream;
        member.crc = e.crc;
        member.method = e.has_stream ? coder_names(archive_->streams.folders[e.folder]) : "stored";
        current_ = member;
        return ArchiveStatus::Ok;
    }
    void close() override {
        if (archive_ && archive_->file) std::fclose(archive_->file);
        delete archive_;
        archive_ = nullptr;
    }
    const char* format_word() const override { return "7z"; }

protected:
    ArchiveStatus read_data(unsigned char* dest, uint32_t capacity, uint32_t* got) override {
        if (!archive_ || archive_->next_entry == 0) return fail(ArchiveStatus::Corrupt, "Reading data", "no current member");
        SevenZipArchive& a = *archive_;
        const Entry& e = a.entries[a.next_entry - 1];
        if (!e.has_stream) return ArchiveStatus::Ok;
        if (a.folder_held != e.folder) {
            a.folder_held = e.folder;
            a.unpacked.clear();
            a.folder_status = unpack_folder(a, a.streams, e.folder, a.unpacked, a.why);
        }
        if (a.folder_status != ArchiveStatus::Ok) return fail(a.folder_status, "Reading data", a.why);
        if (e.offset > a.unpacked.size() || e.size > a.unpacked.size() - e.offset)
            return fail(ArchiveStatus::Corrupt, "Reading data", "member past its folder's end");
        const uint64_t n = e.size < capacity ? e.size : capacity;
        std::memcpy(dest, a.unpacked.data() + e.offset, size_t(n));
        *got = uint32_t(n);
        return ArchiveStatus::Ok;
    }

private:
    static std::string coder_names(const Folder& f) {
        std::string text;
        for (size_t i = f.coders.size(); i-- > 0;) {
            if (!text.empty()) text += "+";
            const char* name = seven_zip_coder_name(f.coders[i].id);
            text += name[0] ? name : "?";
        }
        return text;
    }
    SevenZipArchive* archive_ = nullptr;
};

}  // namespace

std::unique_ptr<MemberSource> make_seven_zip_source() { return std::unique_ptr<MemberSource>(new SevenZipSource); }

bool seven_zip_wants_own_reader(const char* path) {
    SevenZipArchive a;
    std::string why;
    const ArchiveStatus status = open_archive(a, path, why);
    if (a.file) std::fclose(a.file);
    if (status != ArchiveStatus::Ok) return false;
    bool lacking = false;
    for (const Folder& f : a.streams.folders) {
        for (const Coder& k : f.coders)
            if (!reads(k.id)) return false;
        if (library_lacks(f)) lacking = true;
    }
    return lacking;
}

#else

std::unique_ptr<MemberSource> make_seven_zip_source() { return nullptr; }
bool seven_zip_wants_own_reader(const char*) { return false; }

#endif

// What an xz stream's or a 7z archive's decoder will ask for, from headers.
//
// xz: a 12-byte stream header, then the first block header: its size byte
// ((b + 1) * 4 bytes), its flags (filter count less one in bits 0-1, bit 6 a
// compressed size, bit 7 an uncompressed size, each a variable-length
// integer), then each filter: an ID, a property size and the properties,
// all variable-length integers (7 bits a byte, low first, top bit "more").
// LZMA2 (ID 0x21) keeps its dictionary in one property byte.
//
// 7z: a 32-byte signature header points to the next header (offset after
// the signature header, size). A plain header (0x01) holds its main streams
// info behind property 0x04; an encoded header (0x17) is one streams info
// itself, describing where the packed plain header lies and how it was
// packed. Streams info: pack info (0x06: position, stream count, then sizes
// and digests), unpack info (0x07: 0x0B, the folder count, an "external"
// byte, then each folder's coders: a flag byte with the ID size in bits 0-3,
// 0x10 "complex" (in and out stream counts follow), 0x20 "has properties",
// then the ID, the counts, the property size and the properties; after the
// folders 0x0C and each coder output's unpacked size). Numbers use 7z's own
// form: the leading one bits of the first byte count the bytes that follow,
// little-endian, and the rest of the first byte is the top.
//
// An encoded header is looked at in two steps: its own coder's needs first
// (nothing is unpacked for a coder that asks too much), then the packed
// header is unpacked, at most SEVEN_ZIP_LONGEST_HEADER bytes, with a
// dictionary no larger than what it unpacks to (a larger one could never be
// reached), and looked at as a plain header.
#include "archives/decoder_guard.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

#if TIDY_HAVE_LIBARCHIVE
#include <lzma.h>
#endif

namespace {

constexpr unsigned char XZ_MAGIC[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr size_t XZ_STREAM_HEADER = 12;
constexpr size_t XZ_LONGEST_BLOCK_HEADER = 1024;
constexpr unsigned XZ_FILTER_COUNT_MASK = 0x03;
constexpr unsigned XZ_HAS_COMPRESSED_SIZE = 0x40;
constexpr unsigned XZ_HAS_UNCOMPRESSED_SIZE = 0x80;
constexpr uint64_t XZ_FILTER_LZMA2 = 0x21;

constexpr unsigned char SEVEN_ZIP_MAGIC[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t SEVEN_ZIP_SIGNATURE_HEADER = 32;
constexpr size_t SEVEN_ZIP_NEXT_OFFSET = 12;
constexpr size_t SEVEN_ZIP_NEXT_SIZE = 20;
constexpr unsigned K_END = 0x00, K_HEADER = 0x01, K_MAIN_STREAMS = 0x04, K_PACK_INFO = 0x06, K_UNPACK_INFO = 0x07,
                   K_SIZE = 0x09, K_CRC = 0x0A, K_FOLDER = 0x0B, K_UNPACK_SIZE = 0x0C, K_ENCODED_HEADER = 0x17;
constexpr unsigned CODER_ID_SIZE_MASK = 0x0F, CODER_COMPLEX = 0x10, CODER_HAS_PROPERTIES = 0x20;
constexpr unsigned char CODER_COPY[] = {0x00};
constexpr unsigned char CODER_LZMA[] = {0x03, 0x01, 0x01};
constexpr unsigned char CODER_LZMA2[] = {0x21};
constexpr unsigned char CODER_PPMD[] = {0x03, 0x04, 0x01};
constexpr unsigned char CODER_AES[] = {0x06, 0xF1, 0x07, 0x01};
constexpr size_t LZMA_PROPERTIES = 5;  // lc/lp/pb in one byte, then the dictionary
constexpr uint64_t MOST_CODERS = 64;
constexpr size_t UNPACK_STEP = 65536;  // packed header bytes read at a time

// LZMA2's one-byte dictionary size: 40 means 4 GiB less one.
uint64_t lzma2_dictionary(unsigned bits) {
    if (bits > 40) return UINT64_MAX;
    if (bits == 40) return 0xFFFFFFFFu;
    return uint64_t(2 | (bits & 1)) << (bits / 2 + 11);
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) { return le32(p) | (uint64_t(le32(p + 4)) << 32); }

// The archive's bytes at an offset: from memory or from the file.
class ArchiveBytes {
public:
    virtual ~ArchiveBytes() = default;
    // Exactly n bytes at offset into dest, or false.
    virtual bool read(uint64_t offset, unsigned char* dest, size_t n) = 0;
    // How many bytes there are.
    virtual uint64_t size() = 0;
};

class MemoryBytes final : public ArchiveBytes {
public:
    MemoryBytes(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool read(uint64_t offset, unsigned char* dest, size_t n) override {
        if (offset > size_ || n > size_ - offset) return false;
        if (n) std::memcpy(dest, bytes_ + offset, n);
        return true;
    }
    uint64_t size() override { return size_; }

private:
    const unsigned char* bytes_;
    size_t size_;
};

class FileBytes final : public ArchiveBytes {
public:
    explicit FileBytes(FILE* file) : file_(file) {}
    bool read(uint64_t offset, unsigned char* dest, size_t n) override {
        if (offset > uint64_t(INT64_MAX) || !seek_file(file_, int64_t(offset), SEEK_SET)) return false;
        return std::fread(dest, 1, n, file_) == n;
    }
    uint64_t size() override {
        if (!seek_file(file_, 0, SEEK_END)) return 0;
        const int64_t end = tell_file(file_);
        return end > 0 ? uint64_t(end) : 0;
    }

private:
    FILE* file_;
};

// A cursor over header bytes; any read past the end sets `bad`.
struct Cursor {
    const unsigned char* p;
    size_t size;
    size_t at = 0;
    bool bad = false;
    unsigned byte() {
        if (at >= size) {
            bad = true;
            return 0;
        }
        return p[at++];
    }
    bool skip(uint64_t n) {
        if (n > size - at) {
            bad = true;
            return false;
        }
        at += size_t(n);
        return true;
    }
    size_t left() const { return size - at; }
    uint64_t xz_number() {
        uint64_t v = 0;
        for (unsigned i = 0; i < 9; i++) {
            const unsigned b = byte();
            v |= uint64_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return v;
        }
        bad = true;
        return 0;
    }
    uint64_t seven_zip_number() {
        const unsigned first = byte();
        unsigned mask = 0x80;
        uint64_t v = 0;
        for (unsigned i = 0; i < 8; i++) {
            if ((first & mask) == 0) return v | (uint64_t(first & (mask - 1)) << (8 * i));
            v |= uint64_t(byte()) << (8 * i);
            mask >>= 1;
        }
        return v;
    }
};

void xz_needs(const unsigned char* b, size_t size, DecoderNeeds& needs) {
    if (size < XZ_STREAM_HEADER + 2 || std::memcmp(b, XZ_MAGIC, sizeof XZ_MAGIC) != 0) return;
    const size_t header_size = (size_t(b[XZ_STREAM_HEADER]) + 1) * 4;
    if (b[XZ_STREAM_HEADER] == 0 || header_size > size - XZ_STREAM_HEADER) return;  // an index, or cut short
    Cursor c{b + XZ_STREAM_HEADER + 1, header_size - 1};
    const unsigned flags = c.byte();
    if (flags & XZ_HAS_COMPRESSED_SIZE) c.xz_number();
    if (flags & XZ_HAS_UNCOMPRESSED_SIZE) c.xz_number();
    for (unsigned f = 0; f <= (flags & XZ_FILTER_COUNT_MASK) && !c.bad; f++) {
        const uint64_t id = c.xz_number();
        const uint64_t props = c.xz_number();
        if (c.bad || props > c.left()) return;
        if (id == XZ_FILTER_LZMA2 && props == 1) {
            const uint64_t dictionary = lzma2_dictionary(c.p[c.at]);
            if (dictionary > needs.memory) needs.memory = dictionary;
        }
        c.skip(props);
    }
}

template <size_t N>
bool coder_is(const unsigned char* id, size_t id_size, const unsigned char (&known)[N]) {
    return id_size == N && std::memcmp(id, known, N) == 0;
}

void implausible(DecoderNeeds& needs, const char* what, uint64_t count, size_t bytes) {
    needs.implausible = true;
    needs.why = "damaged header: " + std::to_string(count) + " " + what + " in " + std::to_string(bytes) + " bytes";
}

// One coder of a folder, pointing into the header's bytes.
struct Coder {
    const unsigned char* id = nullptr;
    size_t id_size = 0;
    const unsigned char* properties = nullptr;
    size_t properties_size = 0;
    bool complex = false;
};

// What the streams info of an encoded header says of the packed header.
struct PackedHeader {
    uint64_t position = 0;      // after the signature header
    uint64_t pack_streams = 0;
    uint64_t packed_size = 0;   // the first packed stream's
    uint64_t folders = 0;
    std::vector<Coder> coders;  // the first folder's
    uint64_t unpacked_size = 0; // the first folder's first output
    bool sized = false;         // the unpacked sizes were read
};

// The folders of an unpack info, with their coders' needs; the first
// folder's coders and sizes go to `packed` when it is given.
void seven_zip_folders(Cursor& c, DecoderNeeds& needs, PackedHeader* packed) {
    if (c.byte() != K_FOLDER) return;
    const uint64_t folders = c.seven_zip_number();
    if (c.bad) return;
    if (folders > c.left()) return implausible(needs, "folders", folders, c.size);
    if (c.byte() != 0) return;  // folders kept elsewhere
    uint64_t outputs = 0;
    for (uint64_t f = 0; f < folders && !c.bad; f++) {
        const uint64_t coders = c.seven_zip_number();
        if (coders == 0 || coders > MOST_CODERS || coders > c.left()) return implausible(needs, "coders", coders, c.size);
        uint64_t in_total = 0, out_total = 0;
        for (uint64_t k = 0; k < coders && !c.bad; k++) {
            Coder coder;
            const unsigned flag = c.byte();
            coder.id_size = flag & CODER_ID_SIZE_MASK;
            if (coder.id_size > c.left()) return;
            coder.id = c.p + c.at;
            c.skip(coder.id_size);
            uint64_t ins = 1, outs = 1;
            if (flag & CODER_COMPLEX) {
                ins = c.seven_zip_number();
                outs = c.seven_zip_number();
                if (ins > MOST_CODERS || outs > MOST_CODERS) return implausible(needs, "coder streams", ins + outs, c.size);
                coder.complex = ins != 1 || outs != 1;
            }
            in_total += ins;
            out_total += outs;
            if (flag & CODER_HAS_PROPERTIES) {
                const uint64_t size = c.seven_zip_number();
                if (c.bad || size > c.left()) return;
                coder.properties = c.p + c.at;
                coder.properties_size = size_t(size);
                uint64_t memory = 0;
                if ((coder_is(coder.id, coder.id_size, CODER_LZMA) || coder_is(coder.id, coder.id_size, CODER_PPMD)) &&
                    size >= LZMA_PROPERTIES)
                    memory = le32(coder.properties + 1);
                else if (coder_is(coder.id, coder.id_size, CODER_LZMA2) && size >= 1)
                    memory = lzma2_dictionary(coder.properties[0]);
                if (memory > needs.memory) needs.memory = memory;
                c.skip(size);
            }
            if (packed && f == 0) packed->coders.push_back(coder);
        }
        if (out_total == 0) return;
        outputs += out_total;
        for (uint64_t k = 0; k + 1 < out_total && !c.bad; k++) {
            c.seven_zip_number();
            c.seven_zip_number();
        }
        const uint64_t packed_streams = in_total - (out_total - 1);
        if (in_total + 1 < out_total) return;
        if (packed_streams > 1)
            for (uint64_t k = 0; k < packed_streams && !c.bad; k++) c.seven_zip_number();
    }
    if (!packed || c.bad) return;
    packed->folders = folders;
    if (c.byte() != K_UNPACK_SIZE) return;
    for (uint64_t k = 0; k < outputs && !c.bad; k++) {
        const uint64_t size = c.seven_zip_number();
        if (k == 0) packed->unpacked_size = size;
    }
    packed->sized = !c.bad;
}

// A streams info; an encoded header's (`packed` given) is read whole.
void seven_zip_streams(Cursor& c, DecoderNeeds& needs, PackedHeader* packed) {
    for (unsigned id = c.byte(); !c.bad && id != K_END && !needs.implausible; id = c.byte()) {
        if (id == K_PACK_INFO) {
            const uint64_t position = c.seven_zip_number();
            const uint64_t streams = c.seven_zip_number();
            if (c.bad) return;
            if (streams > c.left()) return implausible(needs, "packed streams", streams, c.size);
            if (packed) {
                packed->position = position;
                packed->pack_streams = streams;
            }
            for (unsigned p = c.byte(); !c.bad && p != K_END; p = c.byte()) {
                if (p == K_SIZE) {
                    for (uint64_t k = 0; k < streams && !c.bad; k++) {
                        const uint64_t size = c.seven_zip_number();
                        if (packed && k == 0) packed->packed_size = size;
                    }
                } else if (p == K_CRC) {
                    const unsigned all = c.byte();
                    uint64_t defined = streams;
                    if (!all) {
                        defined = 0;
                        for (uint64_t k = 0; k < (streams + 7) / 8 && !c.bad; k++) {
                            unsigned bits = c.byte();
                            for (; bits; bits &= bits - 1) defined++;
                        }
                    }
                    c.skip(defined * 4);
                } else {
                    return;
                }
            }
        } else if (id == K_UNPACK_INFO) {
            seven_zip_folders(c, needs, packed);
            return;  // what follows is not needed
        } else {
            return;
        }
    }
}

void plain_header_needs(Cursor& c, DecoderNeeds& needs) {
    if (c.byte() != K_HEADER || c.byte() != K_MAIN_STREAMS) return;
    seven_zip_streams(c, needs, nullptr);
}

void unreadable(DecoderNeeds& needs, const std::string& why) {
    needs.unreadable = true;
    needs.why = why;
}

void unpack_failed(DecoderNeeds& needs) {
    needs.implausible = true;
    needs.why = "damaged header: its packed header cannot be unpacked";
}

#if TIDY_HAVE_LIBARCHIVE
// Unpacks an LZMA or LZMA2 header into out (sized to its unpacked size);
// false when the packed bytes do not give that many.
bool unpack_lzma(const Coder& coder, bool lzma2, ArchiveBytes& bytes, uint64_t at, uint64_t packed,
                 std::vector<unsigned char>& out) {
    lzma_options_lzma options;
    if (lzma2) {
        if (coder.properties_size < 1 || lzma_lzma_preset(&options, 0)) return false;
        const uint64_t dictionary = lzma2_dictionary(coder.properties[0]);
        options.dict_size = dictionary > UINT32_MAX ? UINT32_MAX : uint32_t(dictionary);
    } else {
        if (coder.properties_size < LZMA_PROPERTIES) return false;
        lzma_filter decoded{LZMA_FILTER_LZMA1, nullptr};
        if (lzma_properties_decode(&decoded, nullptr, coder.properties, LZMA_PROPERTIES) != LZMA_OK) return false;
        options = *static_cast<lzma_options_lzma*>(decoded.options);
        std::free(decoded.options);
    }
    // No match reaches further back than what has been unpacked.
    if (options.dict_size > out.size()) options.dict_size = uint32_t(out.size());
    if (options.dict_size < LZMA_DICT_SIZE_MIN) options.dict_size = LZMA_DICT_SIZE_MIN;
    const lzma_filter filters[] = {{lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, &options},
                                   {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
    std::vector<unsigned char> step;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret ret = LZMA_OK;
    while (stream.avail_out > 0 && ret == LZMA_OK) {
        if (stream.avail_in == 0) {
            if (packed == 0) break;
            step.resize(packed < UNPACK_STEP ? size_t(packed) : UNPACK_STEP);
            if (!bytes.read(at, step.data(), step.size())) break;
            at += step.size();
            packed -= step.size();
            stream.next_in = step.data();
            stream.avail_in = step.size();
        }
        ret = lzma_code(&stream, LZMA_RUN);
    }
    const bool whole = stream.avail_out == 0;
    lzma_end(&stream);
    return whole;
}
#endif

// The packed header of an encoded header, unpacked and looked at.
void encoded_header_needs(Cursor& c, ArchiveBytes& bytes, uint64_t most_memory, DecoderNeeds& needs) {
    PackedHeader packed;
    seven_zip_streams(c, needs, &packed);
    if (needs.implausible || c.bad) return;
    if (needs.memory > most_memory) return;  // its own coder asks too much: nothing unpacked
    if (!packed.sized || packed.pack_streams == 0 || packed.folders == 0 || packed.coders.empty()) return;
    for (const Coder& coder : packed.coders)
        if (coder_is(coder.id, coder.id_size, CODER_AES)) return;  // encrypted: the library says so
    const Coder& coder = packed.coders[0];
    const bool copy = coder_is(coder.id, coder.id_size, CODER_COPY);
    const bool lzma = coder_is(coder.id, coder.id_size, CODER_LZMA);
    const bool lzma2 = coder_is(coder.id, coder.id_size, CODER_LZMA2);
    if (packed.coders.size() != 1 || packed.folders != 1 || packed.pack_streams != 1 || coder.complex ||
        !(copy || lzma || lzma2))
        return unreadable(needs, "its header is packed by a method this reader does not unpack");
    if (packed.unpacked_size > SEVEN_ZIP_LONGEST_HEADER || packed.packed_size > SEVEN_ZIP_LONGEST_HEADER)
        return unreadable(needs, "its header is longer than " + std::to_string(SEVEN_ZIP_LONGEST_HEADER >> 20) + " MiB");
    if (packed.position > UINT64_MAX - SEVEN_ZIP_SIGNATURE_HEADER) return unpack_failed(needs);
    const uint64_t at = SEVEN_ZIP_SIGNATURE_HEADER + packed.position;
    std::vector<unsigned char> header;
    header.resize(size_t(packed.unpacked_size));
    bool unpacked = false;
    if (copy) {
        unpacked = packed.packed_size >= packed.unpacked_size && bytes.read(at, header.data(), header.size());
    } else {
#if TIDY_HAVE_LIBARCHIVE
        unpacked = unpack_lzma(coder, lzma2, bytes, at, packed.packed_size, header);
#else
        return;  // no library to protect
#endif
    }
    if (!unpacked) return unpack_failed(needs);
    Cursor plain{header.data(), header.size()};
    if (plain.size == 0 || plain.p[0] != K_HEADER) return unpack_failed(needs);
    plain_header_needs(plain, needs);
}

void seven_zip_needs(ArchiveBytes& bytes, uint64_t most_memory, DecoderNeeds& needs) {
    unsigned char signature[SEVEN_ZIP_SIGNATURE_HEADER];
    if (!bytes.read(0, signature, sizeof signature) || std::memcmp(signature, SEVEN_ZIP_MAGIC, sizeof SEVEN_ZIP_MAGIC) != 0)
        return;
    const uint64_t offset = le64(signature + SEVEN_ZIP_NEXT_OFFSET);
    const uint64_t length = le64(signature + SEVEN_ZIP_NEXT_SIZE);
    // A header that is not all in the file: what the library would read of
    // it is no header, and its counts could size tables from any bytes.
    const uint64_t file_size = bytes.size();
    if (file_size < SEVEN_ZIP_SIGNATURE_HEADER || offset > file_size - SEVEN_ZIP_SIGNATURE_HEADER ||
        length > file_size - SEVEN_ZIP_SIGNATURE_HEADER - offset) {
        needs.implausible = true;
        needs.why = "damaged header: its header runs past the end of the file";
        return;
    }
    // Longer headers are left to the library.
    if (length == 0 || length > SEVEN_ZIP_LONGEST_HEADER) return;
    std::vector<unsigned char> next(static_cast<size_t>(length));
    if (!bytes.read(SEVEN_ZIP_SIGNATURE_HEADER + offset, next.data(), next.size())) return;
    Cursor c{next.data(), next.size()};
    if (next[0] == K_ENCODED_HEADER) {
        c.byte();
        encoded_header_needs(c, bytes, most_memory, needs);
    } else {
        plain_header_needs(c, needs);
    }
}

}  // namespace

const char* seven_zip_coder_name(uint64_t id) {
    struct Named {
        uint64_t id;
        const char* name;
    };
    static const Named coders[] = {
        {0x00, "Copy"},           {0x03, "Delta"},          {0x04, "BCJ x86"},         {0x05, "PPC"},
        {0x06, "IA64"},           {0x07, "ARM"},            {0x08, "ARMT"},            {0x09, "SPARC"},
        {0x0A, "ARM64"},          {0x0B, "RISCV"},          {0x21, "LZMA2"},           {0x030101, "LZMA"},
        {0x03030103, "BCJ x86"},  {0x0303011B, "BCJ2"},     {0x03030205, "PPC"},       {0x03030401, "IA64"},
        {0x03030501, "ARM"},      {0x03030701, "ARMT"},     {0x03030805, "SPARC"},     {0x030401, "PPMd"},
        {0x040108, "Deflate"},    {0x040109, "Deflate64"},  {0x040202, "BZip2"},       {0x06F10701, "AES-256"},
    };
    for (const Named& c : coders)
        if (c.id == id) return c.name;
    return "";
}

DecoderNeeds decoder_needs(const unsigned char* bytes, size_t size, bool seven_zip, uint64_t most_memory) {
    DecoderNeeds needs;
    if (seven_zip) {
        MemoryBytes memory(bytes, size);
        seven_zip_needs(memory, most_memory, needs);
    } else {
        xz_needs(bytes, size, needs);
    }
    return needs;
}

DecoderNeeds decoder_needs(FILE* file, bool seven_zip, uint64_t most_memory) {
    DecoderNeeds needs;
    if (seven_zip) {
        FileBytes from_file(file);
        seven_zip_needs(from_file, most_memory, needs);
    } else if (seek_file(file, 0, SEEK_SET)) {
        std::vector<unsigned char> head(XZ_STREAM_HEADER + XZ_LONGEST_BLOCK_HEADER);
        head.resize(std::fread(head.data(), 1, head.size(), file));
        xz_needs(head.data(), head.size(), needs);
    }
    seek_file(file, 0, SEEK_SET);
    return needs;
}

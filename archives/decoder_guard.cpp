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
// itself. Streams info: pack info (0x06: position, stream count, then sizes
// and digests), unpack info (0x07: 0x0B, the folder count, an "external"
// byte, then each folder's coders: a flag byte with the ID size in bits 0-3,
// 0x10 "complex" (in and out stream counts follow), 0x20 "has properties",
// then the ID, the counts, the property size and the properties). Numbers
// use 7z's own form: the leading one bits of the first byte count the bytes
// that follow, little-endian, and the rest of the first byte is the top.
#include "archives/decoder_guard.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr unsigned char XZ_MAGIC[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr size_t XZ_STREAM_HEADER = 12;
constexpr unsigned XZ_FILTER_COUNT_MASK = 0x03;
constexpr unsigned XZ_HAS_COMPRESSED_SIZE = 0x40;
constexpr unsigned XZ_HAS_UNCOMPRESSED_SIZE = 0x80;
constexpr uint64_t XZ_FILTER_LZMA2 = 0x21;

constexpr unsigned char SEVEN_ZIP_MAGIC[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t SEVEN_ZIP_SIGNATURE_HEADER = 32;
constexpr size_t SEVEN_ZIP_NEXT_OFFSET = 12;
constexpr size_t SEVEN_ZIP_NEXT_SIZE = 20;
constexpr uint64_t SEVEN_ZIP_LONGEST_HEADER = 16u << 20;  // longer: left to the library
constexpr unsigned K_END = 0x00, K_HEADER = 0x01, K_MAIN_STREAMS = 0x04, K_PACK_INFO = 0x06, K_UNPACK_INFO = 0x07,
                   K_SIZE = 0x09, K_CRC = 0x0A, K_FOLDER = 0x0B, K_ENCODED_HEADER = 0x17;
constexpr unsigned CODER_ID_SIZE_MASK = 0x0F, CODER_COMPLEX = 0x10, CODER_HAS_PROPERTIES = 0x20;
constexpr unsigned char CODER_LZMA[] = {0x03, 0x01, 0x01};
constexpr unsigned char CODER_LZMA2[] = {0x21};
constexpr unsigned char CODER_PPMD[] = {0x03, 0x04, 0x01};
constexpr uint64_t MOST_CODERS = 64;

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

// The folders of an unpack info, with their coders' needs.
void seven_zip_folders(Cursor& c, DecoderNeeds& needs) {
    if (c.byte() != K_FOLDER) return;
    const uint64_t folders = c.seven_zip_number();
    if (c.bad) return;
    if (folders > c.left()) return implausible(needs, "folders", folders, c.size);
    if (c.byte() != 0) return;  // folders kept elsewhere
    for (uint64_t f = 0; f < folders && !c.bad; f++) {
        const uint64_t coders = c.seven_zip_number();
        if (coders == 0 || coders > MOST_CODERS || coders > c.left()) return implausible(needs, "coders", coders, c.size);
        uint64_t in_total = 0, out_total = 0;
        for (uint64_t k = 0; k < coders && !c.bad; k++) {
            const unsigned flag = c.byte();
            const size_t id_size = flag & CODER_ID_SIZE_MASK;
            if (id_size > c.left()) return;
            const unsigned char* id = c.p + c.at;
            c.skip(id_size);
            uint64_t ins = 1, outs = 1;
            if (flag & CODER_COMPLEX) {
                ins = c.seven_zip_number();
                outs = c.seven_zip_number();
                if (ins > MOST_CODERS || outs > MOST_CODERS) return implausible(needs, "coder streams", ins + outs, c.size);
            }
            in_total += ins;
            out_total += outs;
            if (flag & CODER_HAS_PROPERTIES) {
                const uint64_t size = c.seven_zip_number();
                if (c.bad || size > c.left()) return;
                const unsigned char* props = c.p + c.at;
                uint64_t memory = 0;
                if ((coder_is(id, id_size, CODER_LZMA) || coder_is(id, id_size, CODER_PPMD)) && size >= 5)
                    memory = le32(props + 1);
                else if (coder_is(id, id_size, CODER_LZMA2) && size >= 1)
                    memory = lzma2_dictionary(props[0]);
                if (memory > needs.memory) needs.memory = memory;
                c.skip(size);
            }
        }
        if (out_total == 0) return;
        for (uint64_t k = 0; k + 1 < out_total && !c.bad; k++) {
            c.seven_zip_number();
            c.seven_zip_number();
        }
        const uint64_t packed = in_total - (out_total - 1);
        if (in_total + 1 < out_total) return;
        if (packed > 1)
            for (uint64_t k = 0; k < packed && !c.bad; k++) c.seven_zip_number();
    }
}

void seven_zip_streams(Cursor& c, DecoderNeeds& needs) {
    for (unsigned id = c.byte(); !c.bad && id != K_END && !needs.implausible; id = c.byte()) {
        if (id == K_PACK_INFO) {
            c.seven_zip_number();  // position
            const uint64_t streams = c.seven_zip_number();
            if (c.bad) return;
            if (streams > c.left()) return implausible(needs, "packed streams", streams, c.size);
            for (unsigned p = c.byte(); !c.bad && p != K_END; p = c.byte()) {
                if (p == K_SIZE) {
                    for (uint64_t k = 0; k < streams && !c.bad; k++) c.seven_zip_number();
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
            seven_zip_folders(c, needs);
            return;  // what follows is not needed
        } else {
            return;
        }
    }
}

void seven_zip_needs(const unsigned char* b, size_t size, DecoderNeeds& needs) {
    if (size < SEVEN_ZIP_SIGNATURE_HEADER || std::memcmp(b, SEVEN_ZIP_MAGIC, sizeof SEVEN_ZIP_MAGIC) != 0) return;
    const uint64_t offset = le64(b + SEVEN_ZIP_NEXT_OFFSET);
    const uint64_t length = le64(b + SEVEN_ZIP_NEXT_SIZE);
    if (offset > size - SEVEN_ZIP_SIGNATURE_HEADER || length > size - SEVEN_ZIP_SIGNATURE_HEADER - offset) return;
    Cursor c{b + SEVEN_ZIP_SIGNATURE_HEADER + offset, size_t(length)};
    const unsigned kind = c.byte();
    if (kind == K_ENCODED_HEADER) return seven_zip_streams(c, needs);
    if (kind != K_HEADER || c.byte() != K_MAIN_STREAMS) return;
    seven_zip_streams(c, needs);
}

}  // namespace

DecoderNeeds decoder_needs(const unsigned char* bytes, size_t size, bool seven_zip) {
    DecoderNeeds needs;
    if (seven_zip)
        seven_zip_needs(bytes, size, needs);
    else
        xz_needs(bytes, size, needs);
    return needs;
}

DecoderNeeds decoder_needs(FILE* file, bool seven_zip) {
    DecoderNeeds needs;
    std::vector<unsigned char> bytes(SEVEN_ZIP_SIGNATURE_HEADER);
    if (!seek_file(file, 0, SEEK_SET)) return needs;
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    bytes.resize(got);
    if (!seven_zip) {
        // The first block header is at most 1 KiB long.
        bytes.resize(XZ_STREAM_HEADER + 1024);
        seek_file(file, 0, SEEK_SET);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        needs = decoder_needs(bytes.data(), bytes.size(), false);
    } else if (got == SEVEN_ZIP_SIGNATURE_HEADER && std::memcmp(bytes.data(), SEVEN_ZIP_MAGIC, sizeof SEVEN_ZIP_MAGIC) == 0) {
        const uint64_t offset = le64(bytes.data() + SEVEN_ZIP_NEXT_OFFSET);
        const uint64_t length = le64(bytes.data() + SEVEN_ZIP_NEXT_SIZE);
        if (length <= SEVEN_ZIP_LONGEST_HEADER && offset <= uint64_t(INT64_MAX) - SEVEN_ZIP_SIGNATURE_HEADER &&
            seek_file(file, int64_t(SEVEN_ZIP_SIGNATURE_HEADER + offset), SEEK_SET)) {
            // The signature header and the next header, as if contiguous.
            std::vector<unsigned char> joined(bytes.begin(), bytes.end());
            joined.resize(SEVEN_ZIP_SIGNATURE_HEADER + size_t(length));
            const size_t read = std::fread(joined.data() + SEVEN_ZIP_SIGNATURE_HEADER, 1, size_t(length), file);
            if (read == length) {
                // Offset 0 in the joined copy: the next header follows at once.
                std::memset(joined.data() + SEVEN_ZIP_NEXT_OFFSET, 0, 8);
                needs = decoder_needs(joined.data(), joined.size(), true);
            }
        }
    }
    seek_file(file, 0, SEEK_SET);
    return needs;
}

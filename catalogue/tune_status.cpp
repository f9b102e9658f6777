// The status of a tune file against the catalogue's release.
#include "catalogue/tune_status.h"

#include <string>

#include "catalogue/catalogue.h"

namespace {

// Bytes 0 to the data offset, the byte at it included, as the history keeps
// every file's header.
constexpr uint32_t OffsetByteAt = 7;
constexpr unsigned char Offset118 = 0x76;
constexpr uint32_t HeaderImage118 = 119, HeaderImage124 = 125;

const ReleaseHistory* HandedIn = nullptr;

}  // namespace

const ReleaseHistory& release_history() {
    static const ReleaseHistory history;
    return HandedIn ? *HandedIn : history;
}

void use_release_history(const ReleaseHistory* history) { HandedIn = history; }

int catalogue_release_position() {
    int release = catalogue_release();
    return release > 0 ? release_history().release_position(release) : -1;
}

HistoryVerdict tune_status(const unsigned char* bytes, uint32_t size, uint32_t crc, bool details) {
    int position = catalogue_release_position();
    if (position < 0 || !bytes || size <= OffsetByteAt) return HistoryVerdict();
    uint32_t image = bytes[OffsetByteAt] == Offset118 ? HeaderImage118 : HeaderImage124;
    if (size < image) return HistoryVerdict();
    // The file is found by its tune CRC and header check; one of the
    // release is current at once, nothing inflated.
    const ReleaseHistory& history = release_history();
    int64_t file = history.find_file(crc, history_header_check(bytes, image, size));
    if (file >= 0 && history.holds(static_cast<uint32_t>(file), position)) {
        HistoryVerdict v;
        v.status = HistoryStatus::Current;
        v.file = v.current = file;
        return v;
    }
    std::string header(reinterpret_cast<const char*>(bytes), image);
    return history.classify_file(file, crc, position, &header, details);
}

int held_entry_of_crc(uint32_t crc) {
    int entry = find_entry_by_crc_from(crc, 0);
    int position = catalogue_release_position();
    if (entry >= 0 || position < 0) return entry;
    HistoryVerdict v = release_history().classify_file(-1, crc, position, nullptr, false);
    if (v.status != HistoryStatus::OldRip || v.current < 0) return -1;
    return find_entry_by_crc_from(release_history().crc_of(static_cast<uint32_t>(v.current)), 0);
}

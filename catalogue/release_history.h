// The HVSC release history at run time: what a tune file is against one
// release of the history (the release's own file, an outdated header of one
// of its tunes, an old rip of one, a withdrawn tune, or unknown), each
// release's catalogue, and the release's header laid over an outdated file.
// Lookups go by number (binary search of CRCs and digests, the releases and
// successor of each file at hand); a file's record is inflated from its
// block only when asked for, the last block kept.
// One object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue_builder.h"
#include "catalogue/file_digest.h"
#include "catalogue/history_image.h"

// The built-in history (generated from catalogue/data/history.txt.gz).
extern const HistoryImage BuiltinHistory;

struct HistoryPlace {
    int first = 0, last = 0;  // release positions
    std::string path;
};

// One file of the history.
struct HistoryFile {
    uint32_t number = 0, crc = 0, size = 0;
    FileDigest digest{};
    char fate = '-';  // '-' in the newest release, else 'R' replaced, 'M' moved and changed, 'D' deleted
    int update_first = 0, update_last = 0;
    int64_t successor = -1;  // file number
    std::string reason;      // UTF-8, may be empty
    std::string header;      // bytes 0 to the data offset
    std::vector<HistoryPlace> places;

    bool in_release(int position) const;
    std::string path_in(int position) const;  // "" when the release lacks it
    int last_release() const;
};

enum class HistoryStatus { Current, OutdatedHeader, OldRip, Withdrawn, Unknown };

// The header fields in which two versions of a tune differ.
enum HeaderField : unsigned {
    FieldTitle = 1u << 0,
    FieldAuthor = 1u << 1,
    FieldReleased = 1u << 2,
    FieldClock = 1u << 3,
    FieldModel1 = 1u << 4,  // SID model of the first, second, third chip
    FieldModel2 = 1u << 5,
    FieldModel3 = 1u << 6,
    FieldSecondSid = 1u << 7,  // second and third SID address
    FieldThirdSid = 1u << 8,
    FieldVersion = 1u << 9,  // PSID/RSID and version
    FieldBasic = 1u << 10,
    FieldOther = 1u << 11,  // any other byte of the header image
};
// The fields of two header images (bytes 0 to the data offset, or more)
// that differ; images shorter than the text fields count as FieldOther.
unsigned header_fields_differing(const std::string& a, const std::string& b);

struct HistoryVerdict {
    HistoryStatus status = HistoryStatus::Unknown;
    int64_t file = -1;     // the history's file with this digest, or -1
    int64_t current = -1;  // the release's file it is, or has become (current, outdated, old rip)
    unsigned fields = 0;   // outdated header: the fields that differ
    // Old rip and withdrawn: the update that replaced or deleted it, and why.
    int update_first = 0, update_last = 0;
    std::string reason;
};

class ReleaseHistory {
public:
    explicit ReleaseHistory(const HistoryImage& image = BuiltinHistory) : image_(image) {}

    int release_count() const { return static_cast<int>(image_.release_count); }
    int release_number(int position) const { return image_.releases[position]; }
    // The position of release number, or -1.
    int release_position(int number) const;
    uint32_t file_count() const { return image_.file_count; }

    HistoryFile file(uint32_t number) const;
    // The file with this digest, or -1.
    int64_t find_digest(const FileDigest& digest) const;
    // The files with this tune CRC, in file number order.
    std::vector<uint32_t> find_crc(uint32_t crc) const;

    // What a tune file (its tune CRC and whole-file digest) is against the
    // release at position. header, when given, is the file's own header
    // (bytes 0 to its data offset), for the fields of an outdated file the
    // history does not hold byte for byte.
    HistoryVerdict classify(uint32_t crc, const FileDigest& digest, int position,
                            const std::string* header = nullptr) const;
    // The same for a file already looked up (-1: one the history does not
    // hold byte for byte). Without details, the status and the files alone:
    // no record is inflated (fields, update and reason are left out).
    HistoryVerdict classify_file(int64_t file, uint32_t crc, int position, const std::string* header = nullptr,
                                 bool details = true) const;

    // The file with this tune CRC and header check (history_header_check),
    // or -1: found by number, no digest needed.
    int64_t find_file(uint32_t crc, uint32_t header_check) const;
    uint32_t crc_of(uint32_t file) const { return image_.crcs[file]; }
    bool holds(uint32_t file, int position) const {
        return position >= 0 && image_.holds(file, static_cast<uint32_t>(position));
    }

    // The catalogue of the release at position as makecat makes it over
    // the release's tree, leaving out paths that start with one of excludes.
    CatalogueBuild release_catalogue(int position, const std::vector<std::string>& excludes,
                                     void (*note)(const std::string& line)) const;

    // The release's file rebuilt from an outdated copy: the release's header
    // image laid over the copy's data. False (out untouched) unless the
    // result has the release file's size and digest.
    bool rebuild(const HistoryFile& release_file, const std::string& copy, std::string* out) const;

private:
    const unsigned char* block(uint32_t index, size_t* size) const;
    // Follows successors from file until a file of position; -1 when none,
    // *last_gone the last file followed that the release came after.
    int64_t successor_in(int64_t file, int position, int64_t* last_gone) const;
    int last_position(uint32_t file) const;
    // The first place in CRC order whose CRC is not below crc.
    uint32_t crc_lower_bound(uint32_t crc) const;

    HistoryImage image_;
    mutable int64_t cached_block_ = -1;
    mutable std::vector<unsigned char> cache_;
};

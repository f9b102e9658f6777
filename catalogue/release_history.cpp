// Lookups in the release history; the packed form is described in
// history_image.h.
#include "catalogue/release_history.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Header offsets of the fields compared between versions.
constexpr size_t VersionAt = 4, VersionSize = 2;  // with the magic, bytes 0..5
constexpr size_t FlagsAt = 118;                   // big-endian, 16 bits
constexpr size_t SecondSidAt = 122, ThirdSidAt = 123;
constexpr unsigned FlagBasic = 1u << 1, FlagClock = 3u << 2;
constexpr unsigned FlagModel1 = 3u << 4, FlagModel2 = 3u << 6, FlagModel3 = 3u << 8;
constexpr size_t TextsAt = 22, TextSize = 32;

uint32_t get16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const unsigned char* p) { return get16(p) | get16(p + 2) << 16; }

std::string text_field(const std::string& image, size_t at) {
    std::string f = image.substr(at, TextSize);
    size_t zero = f.find('\0');
    return zero == std::string::npos ? f : f.substr(0, zero);
}

unsigned byte_at(const std::string& s, size_t at) { return at < s.size() ? static_cast<unsigned char>(s[at]) : 0; }

}  // namespace

bool HistoryFile::in_release(int position) const {
    for (const HistoryPlace& p : places)
        if (p.first <= position && position <= p.last) return true;
    return false;
}

std::string HistoryFile::path_in(int position) const {
    for (const HistoryPlace& p : places)
        if (p.first <= position && position <= p.last) return p.path;
    return "";
}

int HistoryFile::last_release() const {
    int last = -1;
    for (const HistoryPlace& p : places) last = std::max(last, p.last);
    return last;
}

unsigned header_fields_differing(const std::string& a, const std::string& b) {
    if (a.size() < TextsAt + 3 * TextSize || b.size() < TextsAt + 3 * TextSize) return a == b ? 0u : static_cast<unsigned>(FieldOther);
    unsigned fields = 0;
    if (a.compare(0, VersionAt + VersionSize, b, 0, VersionAt + VersionSize) != 0) fields |= FieldVersion;
    const unsigned text_bits[3] = {FieldTitle, FieldAuthor, FieldReleased};
    for (int t = 0; t < 3; t++)
        if (text_field(a, TextsAt + TextSize * t) != text_field(b, TextsAt + TextSize * t)) fields |= text_bits[t];
    unsigned fa = byte_at(a, FlagsAt) << 8 | byte_at(a, FlagsAt + 1);
    unsigned fb = byte_at(b, FlagsAt) << 8 | byte_at(b, FlagsAt + 1);
    const std::pair<unsigned, unsigned> flag_bits[] = {
        {FlagBasic, FieldBasic}, {FlagClock, FieldClock}, {FlagModel1, FieldModel1},
        {FlagModel2, FieldModel2}, {FlagModel3, FieldModel3}};
    for (const auto& f : flag_bits)
        if ((fa & f.first) != (fb & f.first)) fields |= f.second;
    if (byte_at(a, SecondSidAt) != byte_at(b, SecondSidAt)) fields |= FieldSecondSid;
    if (byte_at(a, ThirdSidAt) != byte_at(b, ThirdSidAt)) fields |= FieldThirdSid;
    if (fields == 0 && a != b) fields = FieldOther;
    else if (a.size() != b.size()) fields |= FieldOther;
    return fields;
}

int ReleaseHistory::release_position(int number) const {
    const uint16_t* end = image_.releases + image_.release_count;
    const uint16_t* at = std::lower_bound(image_.releases, end, number);
    return at != end && *at == number ? static_cast<int>(at - image_.releases) : -1;
}

const unsigned char* ReleaseHistory::block(uint32_t index, size_t* size) const {
    if (cached_block_ != index) {
        cached_block_ = -1;
        // A block's records are at most HistoryBlockFiles headers, paths and
        // numbers: grown until the stream fits.
        uLongf got = 0;
        size_t room = cache_.empty() ? size_t(64) << 10 : cache_.size();
        for (;;) {
            cache_.resize(room);
            got = room;
            int rc = uncompress(cache_.data(), &got, image_.packed + image_.block_at[index],
                                image_.block_at[index + 1] - image_.block_at[index]);
            if (rc == Z_OK) break;
            if (rc != Z_BUF_ERROR || room > (size_t(64) << 20)) {
                *size = 0;
                return nullptr;
            }
            room *= 2;
        }
        cache_.resize(got);
        cached_block_ = index;
    }
    *size = cache_.size();
    return cache_.data();
}

HistoryFile ReleaseHistory::file(uint32_t number) const {
    HistoryFile f;
    f.number = number;
    f.crc = image_.crcs[number];
    memcpy(f.digest.data(), image_.digests + size_t(number) * 16, 16);
    size_t size = 0;
    const unsigned char* p = block(number / HistoryBlockFiles, &size);
    if (!p) return f;
    const unsigned char* end = p + size;
    // Records are skipped to the file's own; the packed form was checked when
    // it was made, the bounds are checked all the same.
    for (uint32_t i = number / HistoryBlockFiles * HistoryBlockFiles;; i++) {
        if (end - p < 18) return f;
        const unsigned char* q = p + 17;
        size_t header_size = *q++;
        if (size_t(end - q) < header_size + 1) return f;
        const unsigned char* header = q;
        q += header_size;
        unsigned places = *q++;
        std::vector<HistoryPlace> list;
        for (unsigned k = 0; k < places; k++) {
            if (end - q < 4) return f;
            size_t length = get16(q + 2);
            if (size_t(end - q - 4) < length) return f;
            if (i == number) list.push_back(HistoryPlace{q[0], q[1], std::string(reinterpret_cast<const char*>(q + 4), length)});
            q += 4 + length;
        }
        if (i == number) {
            f.size = get32(p);
            f.fate = static_cast<char>(p[4]);
            f.update_first = static_cast<int>(get16(p + 5));
            f.update_last = static_cast<int>(get16(p + 7));
            uint32_t successor = get32(p + 9);
            f.successor = successor ? int64_t(successor) - 1 : -1;
            uint32_t reason = get32(p + 13);
            if (reason && reason <= image_.reason_count)
                f.reason.assign(image_.reason_text + image_.reason_at[reason - 1],
                                image_.reason_at[reason] - image_.reason_at[reason - 1]);
            f.header.assign(reinterpret_cast<const char*>(header), header_size);
            f.places = std::move(list);
            return f;
        }
        p = q;
    }
}

int64_t ReleaseHistory::find_digest(const FileDigest& digest) const {
    const uint32_t* order = image_.digest_order;
    uint32_t lo = 0, hi = image_.file_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        int c = memcmp(image_.digests + size_t(order[mid]) * 16, digest.data(), 16);
        if (c == 0) return order[mid];
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

uint32_t ReleaseHistory::crc_lower_bound(uint32_t crc) const {
    // Tune CRCs are spread evenly over their range: the search starts where
    // the CRC's share of the range puts it and widens from there in growing
    // steps, a few looks at neighbouring entries rather than a search over
    // the whole. The place sought lies in [lo, hi] throughout.
    const uint64_t n = image_.file_count;
    auto below = [&](uint64_t at) { return image_.crcs[image_.crc_order[at]] < crc; };
    uint64_t lo = 0, hi = n;
    if (n > 0) {
        const uint64_t guess = (uint64_t(crc) * n) >> 32;
        uint64_t step = 8;
        if (below(guess)) {
            lo = guess + 1;
            for (;;) {
                const uint64_t probe = lo + step;
                if (probe >= n) break;
                if (!below(probe)) {
                    hi = probe;
                    break;
                }
                lo = probe + 1;
                step *= 2;
            }
        } else {
            hi = guess;
            for (;;) {
                if (hi < step) break;
                const uint64_t probe = hi - step;
                if (below(probe)) {
                    lo = probe + 1;
                    break;
                }
                hi = probe;
                step *= 2;
            }
        }
    }
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (below(mid)) lo = mid + 1;
        else hi = mid;
    }
    return static_cast<uint32_t>(lo);
}

std::vector<uint32_t> ReleaseHistory::find_crc(uint32_t crc) const {
    const uint32_t* order = image_.crc_order;
    uint32_t lo = crc_lower_bound(crc);
    std::vector<uint32_t> files;
    for (; lo < image_.file_count && image_.crcs[order[lo]] == crc; lo++) files.push_back(order[lo]);
    std::sort(files.begin(), files.end());
    return files;
}

int ReleaseHistory::last_position(uint32_t number) const {
    for (int p = release_count() - 1; p >= 0; p--)
        if (image_.holds(number, static_cast<uint32_t>(p))) return p;
    return -1;
}

int64_t ReleaseHistory::successor_in(int64_t number, int position, int64_t* last_gone) const {
    // Successors only lead to later releases: the walk ends within the
    // file count even over damaged data.
    for (uint32_t steps = 0; number >= 0 && steps <= image_.file_count; steps++) {
        uint32_t n = static_cast<uint32_t>(number);
        if (image_.holds(n, static_cast<uint32_t>(position))) return number;
        if (last_position(n) >= position) return -1;  // it comes after the release
        *last_gone = number;
        number = int64_t(image_.successors[n]) - 1;
    }
    return -1;
}

int64_t ReleaseHistory::find_file(uint32_t crc, uint32_t header_check) const {
    if (!image_.header_checks) return -1;
    const uint32_t* order = image_.crc_order;
    uint32_t lo = crc_lower_bound(crc);
    for (; lo < image_.file_count && image_.crcs[order[lo]] == crc; lo++)
        if (image_.header_checks[order[lo]] == header_check) return order[lo];
    return -1;
}

HistoryVerdict ReleaseHistory::classify(uint32_t crc, const FileDigest& digest, int position,
                                        const std::string* header) const {
    int64_t file = find_digest(digest);
    if (file >= 0 && image_.crcs[file] != crc) file = -1;  // a digest of other bytes than those given
    return classify_file(file, crc, position, header);
}

HistoryVerdict ReleaseHistory::classify_file(int64_t found, uint32_t crc, int position,
                                             const std::string* header, bool details) const {
    // Decided on the fixed arrays; a record is inflated only for what the
    // verdict tells beyond the status (fields, update, reason).
    HistoryVerdict v;
    if (position < 0 || position >= release_count()) return v;
    uint32_t at = static_cast<uint32_t>(position);
    v.file = found >= 0 && uint64_t(found) < image_.file_count && image_.crcs[found] == crc ? found : -1;
    if (v.file >= 0 && image_.holds(static_cast<uint32_t>(v.file), at)) {
        v.status = HistoryStatus::Current;
        v.current = v.file;
        return v;
    }
    // The same tune in the release, under another header.
    std::vector<uint32_t> same_tune = find_crc(crc);
    for (uint32_t i : same_tune) {
        if (!image_.holds(i, at)) continue;
        v.status = HistoryStatus::OutdatedHeader;
        v.current = i;
        if (!details) return v;
        std::string own = header ? *header : v.file >= 0 ? file(static_cast<uint32_t>(v.file)).header : "";
        v.fields = header_fields_differing(own, file(i).header);
        if (v.fields == 0) v.fields = FieldOther;
        return v;
    }
    // An earlier version replaced, or deleted, on the way to the release:
    // the file itself, else a version of the same tune the history knows.
    std::vector<int64_t> starts;
    if (v.file >= 0) starts.push_back(v.file);
    for (uint32_t i : same_tune)
        if (i != v.file) starts.push_back(i);
    for (int64_t start : starts) {
        int64_t gone = -1;
        int64_t now = successor_in(start, position, &gone);
        if (now >= 0) {
            v.status = HistoryStatus::OldRip;
            v.current = now;
            if (!details) return v;
            HistoryFile f = file(static_cast<uint32_t>(start));
            v.update_first = f.update_first;
            v.update_last = f.update_last;
            v.reason = f.reason;
            return v;
        }
        if (gone >= 0 && image_.successors[gone] == 0 && last_position(static_cast<uint32_t>(gone)) < position) {
            v.status = HistoryStatus::Withdrawn;
            if (!details) return v;
            HistoryFile g = file(static_cast<uint32_t>(gone));
            v.update_first = g.update_first;
            v.update_last = g.update_last;
            v.reason = g.reason;
            return v;
        }
    }
    return v;
}

CatalogueBuild ReleaseHistory::release_catalogue(int position, const std::vector<std::string>& excludes,
                                                 void (*note)(const std::string& line)) const {
    TreeTuneList tunes;
    TreeCounts counts;
    for (uint32_t i = 0; i < image_.file_count; i++) {
        HistoryFile f = file(i);
        std::string path = f.path_in(position);
        if (path.empty()) continue;
        counts.magic++;
        bool excluded = false;
        for (const std::string& prefix : excludes) excluded = excluded || path.compare(0, prefix.size(), prefix) == 0;
        if (excluded) {
            counts.excluded++;
            continue;
        }
        size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        std::string name = path.substr(folder.size());
        const unsigned char* h = reinterpret_cast<const unsigned char*>(f.header.data());
        tunes.add(f.crc, folder, name.c_str(), h + TextsAt, h + TextsAt + TextSize, h + TextsAt + 2 * TextSize);
    }
    tunes.sort_by_path();
    CatalogueBuild built = build_catalogue(std::move(tunes), counts, note);
    if (built.release.empty()) built.release = std::to_string(release_number(position));
    return built;
}

bool ReleaseHistory::rebuild(const HistoryFile& release_file, const std::string& copy, std::string* out) const {
    // The copy's data starts one byte after its data offset, as the tune CRC
    // does: the header image carries the byte at the offset.
    if (copy.size() < 8) return false;
    size_t data_at = static_cast<unsigned char>(copy[7]) == 0x76 ? 119 : 125;
    if (copy.size() < data_at) return false;
    std::string rebuilt = release_file.header + copy.substr(data_at);
    if (rebuilt.size() != release_file.size) return false;
    if (file_digest(reinterpret_cast<const unsigned char*>(rebuilt.data()), rebuilt.size()) != release_file.digest)
        return false;
    *out = std::move(rebuilt);
    return true;
}

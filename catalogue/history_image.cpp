// Packs a parsed release history into the form described in history_image.h.
#include "catalogue/history_image.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "catalogue/history_file.h"

namespace {

void put16(std::vector<unsigned char>& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

}  // namespace

uint32_t history_header_check(const unsigned char* image, size_t image_size, uint32_t file_size) {
    unsigned char size[4] = {static_cast<unsigned char>(file_size), static_cast<unsigned char>(file_size >> 8),
                             static_cast<unsigned char>(file_size >> 16), static_cast<unsigned char>(file_size >> 24)};
    uLong check = crc32(0L, image, static_cast<uInt>(image_size));
    return static_cast<uint32_t>(crc32(check, size, 4));
}

HistoryImage PackedHistory::image() const {
    HistoryImage im;
    im.release_count = static_cast<uint32_t>(releases.size());
    im.releases = releases.data();
    im.file_count = static_cast<uint32_t>(crcs.size());
    im.crcs = crcs.data();
    im.crc_order = crc_order.data();
    im.digests = digests.data();
    im.digest_order = digest_order.data();
    im.release_set = release_set.data();
    im.sets = sets.data();
    im.successors = successors.data();
    im.block_count = static_cast<uint32_t>(block_at.size() - 1);
    im.block_at = block_at.data();
    im.packed = packed.data();
    im.reason_count = static_cast<uint32_t>(reason_at.size() - 1);
    im.reason_at = reason_at.data();
    im.reason_text = reason_text.data();
    im.header_checks = header_checks.data();
    return im;
}

bool pack_history(const HistoryData& data, PackedHistory* out, std::string* error) {
    *out = PackedHistory();
    if (data.releases.size() > 255) {
        *error = "more than 255 releases";
        return false;
    }
    for (int r : data.releases) out->releases.push_back(static_cast<uint16_t>(r));
    // Pack order: (newest path, first release, file order).
    std::vector<uint32_t> order(data.files.size());
    std::iota(order.begin(), order.end(), 0u);
    auto newest_path = [&](uint32_t i) -> const std::string& {
        const auto& places = data.files[i].places;
        return std::max_element(places.begin(), places.end())->second;
    };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int c = newest_path(a).compare(newest_path(b));
        if (c != 0) return c < 0;
        return data.files[a].places.front().first < data.files[b].places.front().first;
    });
    std::map<FileDigest, uint32_t> number;
    for (size_t n = 0; n < order.size(); n++) {
        const HistoryRecord& f = data.files[order[n]];
        number[f.digest] = static_cast<uint32_t>(n);
        out->crcs.push_back(f.crc);
        out->header_checks.push_back(history_header_check(reinterpret_cast<const unsigned char*>(f.header.data()),
                                                          f.header.size(), f.size));
        out->digests.insert(out->digests.end(), f.digest.begin(), f.digest.end());
    }
    for (const auto& n : number) out->digest_order.push_back(n.second);  // the map is in digest order
    size_t set_bytes = (data.releases.size() + 7) / 8;
    std::map<std::string, uint16_t> set_index;
    for (uint32_t i : order) {
        const HistoryRecord& f = data.files[i];
        std::string set(set_bytes, '\0');
        for (const auto& p : f.places) set[p.first / 8] = static_cast<char>(set[p.first / 8] | 1 << (p.first % 8));
        auto it = set_index.find(set);
        if (it == set_index.end()) {
            if (set_index.size() > 0xffff) {
                *error = "more than 65,535 distinct sets of releases";
                return false;
            }
            it = set_index.emplace(set, static_cast<uint16_t>(set_index.size())).first;
            out->sets.insert(out->sets.end(), set.begin(), set.end());
        }
        out->release_set.push_back(it->second);
        out->successors.push_back(f.has_successor ? number.at(f.successor) + 1 : 0);
    }
    out->crc_order.resize(order.size());
    std::iota(out->crc_order.begin(), out->crc_order.end(), 0u);
    std::stable_sort(out->crc_order.begin(), out->crc_order.end(),
                     [&](uint32_t a, uint32_t b) { return out->crcs[a] < out->crcs[b]; });

    std::map<std::string, uint32_t> reasons;
    out->reason_at.push_back(0);
    std::vector<unsigned char> raw;
    out->block_at.push_back(0);
    for (size_t i = 0; i < order.size(); i++) {
        const HistoryRecord& f = data.files[order[i]];
        put32(raw, f.size);
        raw.push_back(static_cast<unsigned char>(f.fate));
        put16(raw, static_cast<uint32_t>(f.update_first));
        put16(raw, static_cast<uint32_t>(f.update_last));
        put32(raw, f.has_successor ? number.at(f.successor) + 1 : 0);
        uint32_t reason = 0;
        if (!f.reason.empty()) {
            auto it = reasons.find(f.reason);
            if (it == reasons.end()) {
                it = reasons.emplace(f.reason, static_cast<uint32_t>(reasons.size())).first;
                out->reason_text += f.reason;
                out->reason_at.push_back(static_cast<uint32_t>(out->reason_text.size()));
            }
            reason = it->second + 1;
        }
        put32(raw, reason);
        raw.push_back(static_cast<unsigned char>(f.header.size()));
        raw.insert(raw.end(), f.header.begin(), f.header.end());
        // Runs of consecutive release positions at one path.
        std::vector<std::pair<std::pair<int, int>, const std::string*>> runs;
        for (const auto& p : f.places) {
            if (!runs.empty() && runs.back().first.second + 1 == p.first && *runs.back().second == p.second)
                runs.back().first.second = p.first;
            else
                runs.push_back({{p.first, p.first}, &p.second});
        }
        if (runs.size() > 255) {
            *error = "a file at more than 255 places";
            return false;
        }
        raw.push_back(static_cast<unsigned char>(runs.size()));
        for (const auto& r : runs) {
            if (r.second->size() > 0xffff) {
                *error = "a path longer than 65,535 bytes";
                return false;
            }
            raw.push_back(static_cast<unsigned char>(r.first.first));
            raw.push_back(static_cast<unsigned char>(r.first.second));
            put16(raw, static_cast<uint32_t>(r.second->size()));
            raw.insert(raw.end(), r.second->begin(), r.second->end());
        }
        if ((i + 1) % HistoryBlockFiles == 0 || i + 1 == order.size()) {
            uLongf size = compressBound(raw.size());
            size_t at = out->packed.size();
            out->packed.resize(at + size);
            if (compress2(out->packed.data() + at, &size, raw.data(), raw.size(), 9) != Z_OK) {
                *error = "cannot compress a block";
                return false;
            }
            out->packed.resize(at + size);
            out->block_at.push_back(static_cast<uint32_t>(out->packed.size()));
            raw.clear();
        }
    }
    return true;
}

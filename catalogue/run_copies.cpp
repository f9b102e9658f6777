// The copies of each tune a run found (see run_copies.h).
//
// Each copy is one record of a spill sort (scratch files past its budget),
// in the order of its entry and then of the copies met,
//
//     entry (4 bytes, big-endian) | number met (4 bytes, big-endian) | role | path
//
// and read back in that order. The reports ask of the entries in rising
// order, so a reading goes on from where the last one stopped and starts
// again from the first record only when an entry is asked for that is not
// after the last one asked (the same one again included).
#include "catalogue/run_copies.h"

#include <algorithm>
#include <cstring>

#include "platform/spill_sort.h"

namespace {

constexpr size_t KEY = 8;  // entry and number met
constexpr size_t HEAD = KEY + 1;

// Every record is longer than its key, which is unique: the number met
// tells any two apart.
int compare_copies(const char* a, size_t, const char* b, size_t) { return memcmp(a, b, KEY); }

void put_be32(char* at, uint32_t value) {
    for (int i = 0; i < 4; i++) at[i] = static_cast<char>(value >> (24 - 8 * i));
}

uint32_t be32(const char* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value = value << 8 | static_cast<unsigned char>(at[i]);
    return value;
}

}  // namespace

struct RunCopies::Records {
    SpillSort sort{compare_copies};
    uint32_t met = 0;
    std::string record;  // one buffer for every record noted
    // The reading under way: the record after the last one handed out, kept
    // (the sort's own is valid only until its next call).
    bool reading = false;
    bool ahead = false;  // next_record holds a record not yet handed out
    std::string next_record;
    uint32_t last_asked = 0;

    bool read_ahead() {
        const char* at;
        size_t length;
        ahead = sort.next(&at, &length) && length >= HEAD;
        if (ahead) next_record.assign(at, length);
        return ahead;
    }
};

RunCopies::RunCopies() = default;
RunCopies::~RunCopies() = default;
RunCopies::RunCopies(RunCopies&&) noexcept = default;
RunCopies& RunCopies::operator=(RunCopies&&) noexcept = default;

void RunCopies::note(int entry, const std::string& path, CopyRole role) {
    if (role == CopyRole::Duplicate) duplicates_++;
    if (entry < 0) return;  // no tune of the catalogue
    const size_t at = static_cast<size_t>(entry);
    if (at >= has_duplicate_.size()) has_duplicate_.resize(at + 1);
    if (role == CopyRole::Duplicate) has_duplicate_[at] = 1;
    if (!records_) records_.reset(new Records);
    Records& r = *records_;
    r.record.assign(HEAD, '\0');
    put_be32(&r.record[0], static_cast<uint32_t>(entry));
    put_be32(&r.record[4], r.met++);
    r.record[KEY] = static_cast<char>(role);
    r.record += path;
    r.sort.add(r.record.data(), r.record.size());
    r.reading = false;
}

std::vector<RunCopy> RunCopies::of(int entry) const {
    if (entry < 0 || static_cast<size_t>(entry) >= has_duplicate_.size() || !records_) return {};
    Records& r = *records_;
    const uint32_t wanted = static_cast<uint32_t>(entry);
    if (!r.reading || wanted <= r.last_asked) {
        r.sort.finish();
        r.reading = true;
        r.read_ahead();
    }
    r.last_asked = wanted;
    while (r.ahead && be32(r.next_record.data()) < wanted) r.read_ahead();
    std::vector<RunCopy> out;
    while (r.ahead && be32(r.next_record.data()) == wanted) {
        out.push_back({r.next_record.substr(HEAD), static_cast<CopyRole>(r.next_record[KEY])});
        r.read_ahead();
    }
    std::stable_partition(out.begin(), out.end(), [](const RunCopy& c) { return c.role == CopyRole::Held; });
    return out;
}

bool RunCopies::has_duplicate(int entry) const {
    if (entry < 0 || static_cast<size_t>(entry) >= has_duplicate_.size()) return false;
    return has_duplicate_[static_cast<size_t>(entry)] != 0;
}

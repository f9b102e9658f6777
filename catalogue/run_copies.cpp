// The copies of each tune this run found (see run_copies.h).
//
// A run may find hundreds of thousands of copies, so their places are not
// held in memory: each is one record of a spill sort (scratch files of the
// state folder past its budget), in the order of its entry and then of the
// copies met,
//
//     entry (4 bytes, big-endian) | number met (4 bytes, big-endian) | role | path
//
// and read back in that order. The reports ask of the entries in rising
// order, so a reading goes on from where the last one stopped and starts
// again from the first record only when an entry is asked for that is not
// after the last one asked (the same one again included).
// Held in memory: for each entry met, whether one of its copies is a
// duplicate.
#include "catalogue/run_copies.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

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

std::unique_ptr<SpillSort> Copies;
std::vector<uint8_t> HasDuplicate;  // by entry, as far as the largest entry met
uint32_t Met = 0;
long Duplicates = 0;

// The reading under way: the record after the last one handed out, kept
// (the sort's own is valid only until its next call).
bool Reading = false;
bool Ahead = false;  // NextRecord holds a record not yet handed out
std::string NextRecord;
uint32_t LastAsked = 0;

bool read_ahead() {
    const char* record;
    size_t length;
    Ahead = Copies->next(&record, &length) && length >= HEAD;
    if (Ahead) NextRecord.assign(record, length);
    return Ahead;
}

}  // namespace

void note_run_copy(int entry, const std::string& path, CopyRole role) {
    if (role == CopyRole::Duplicate) Duplicates++;
    if (entry < 0) return;  // no tune of the catalogue
    const size_t at = static_cast<size_t>(entry);
    if (at >= HasDuplicate.size()) HasDuplicate.resize(at + 1);
    if (role == CopyRole::Duplicate) HasDuplicate[at] = 1;
    if (!Copies) Copies.reset(new SpillSort(compare_copies));
    static std::string record;  // one buffer for every record: no allocation a copy
    record.assign(HEAD, '\0');
    put_be32(&record[0], static_cast<uint32_t>(entry));
    put_be32(&record[4], Met++);
    record[KEY] = static_cast<char>(role);
    record += path;
    Copies->add(record.data(), record.size());
    Reading = false;
}

std::vector<RunCopy> run_copies(int entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= HasDuplicate.size() || !Copies) return {};
    const uint32_t wanted = static_cast<uint32_t>(entry);
    if (!Reading || wanted <= LastAsked) {  // the same entry again too: its records are read
        Copies->finish();
        Reading = true;
        read_ahead();
    }
    LastAsked = wanted;
    while (Ahead && be32(NextRecord.data()) < wanted) read_ahead();
    std::vector<RunCopy> out;
    while (Ahead && be32(NextRecord.data()) == wanted) {
        out.push_back({NextRecord.substr(HEAD), static_cast<CopyRole>(NextRecord[KEY])});
        read_ahead();
    }
    std::stable_partition(out.begin(), out.end(), [](const RunCopy& c) { return c.role == CopyRole::Held; });
    return out;
}

bool run_has_duplicate_copy(int entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= HasDuplicate.size()) return false;
    return HasDuplicate[static_cast<size_t>(entry)] != 0;
}

long run_duplicate_copies() { return Duplicates; }

void clear_run_copies() {
    Copies.reset();
    std::vector<uint8_t>().swap(HasDuplicate);
    std::string().swap(NextRecord);
    Met = 0;
    Duplicates = 0;
    Reading = Ahead = false;
    LastAsked = 0;
}

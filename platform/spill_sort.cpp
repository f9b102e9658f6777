// Records of bytes put in order in bounded memory (see spill_sort.h).
//
// A record is kept as its length (7 bits a byte, low bits first, the top
// bit set on every byte but the last) followed by its bytes, in memory and
// in the scratch file alike, so that a run is written as it lies. Records
// held lie in a few large blocks with an index of where each starts; the
// runs lie one after another in one scratch file. Reading merges the runs
// and the records still held through a heap of the next record of each;
// records that compare equal come out in the order they were added (an
// earlier run before a later one, the records held last).
#include "platform/spill_sort.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The longest length prefix (a size_t of 64 bits).
constexpr size_t LongestPrefix = 10;
// Blocks of held records: an eighth of the budget, within these bounds;
// a longer record has a block of its own.
constexpr size_t SmallestBlock = 256;
constexpr size_t LargestBlock = size_t(1) << 20;
// The read buffer of each run: the budget shared among the runs, within
// these bounds (a longer record makes its buffer grow).
constexpr size_t SmallestReadBuffer = 4096;
constexpr size_t LargestReadBuffer = size_t(64) << 10;

size_t put_length(unsigned char* at, size_t length) {
    size_t n = 0;
    while (length >= 0x80) {
        at[n++] = static_cast<unsigned char>(length | 0x80);
        length >>= 7;
    }
    at[n++] = static_cast<unsigned char>(length);
    return n;
}

// The length at `at` of at most `available` bytes and the bytes it takes;
// false when it does not end within them (or within LongestPrefix).
bool get_length(const unsigned char* at, size_t available, size_t* length, size_t* prefix) {
    size_t value = 0;
    for (size_t n = 0; n < available && n < LongestPrefix; n++) {
        value |= static_cast<size_t>(at[n] & 0x7f) << (7 * n);
        if (!(at[n] & 0x80)) {
            *length = value;
            *prefix = n + 1;
            return true;
        }
    }
    return false;
}

struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size;
};

// A run of the scratch file read back through a buffer of its own.
struct RunReader {
    int64_t start = 0, end = 0;  // the run's place in the file
    int64_t at = 0;              // the next byte to read from the file
    std::unique_ptr<char[]> buffer;
    size_t room = 0, begin = 0, filled = 0;  // buffer[begin, filled) is read, unused
    size_t given = 0;                        // bytes of the record last given, to pass over

    void restart(size_t buffer_size) {
        at = start;
        begin = filled = given = 0;
        if (room != buffer_size) {
            buffer.reset(new char[buffer_size]);
            room = buffer_size;
        }
    }
    size_t unread() const { return (filled - begin) + static_cast<size_t>(end - at); }

    // Makes `need` bytes readable at buffer[begin]; false when the file
    // cannot be read.
    bool have(FILE* file, size_t need) {
        if (filled - begin >= need) return true;
        memmove(buffer.get(), buffer.get() + begin, filled - begin);
        filled -= begin;
        begin = 0;
        if (need > room) {
            size_t grown = std::max(need, room * 2);
            std::unique_ptr<char[]> larger(new char[grown]);
            memcpy(larger.get(), buffer.get(), filled);
            buffer = std::move(larger);
            room = grown;
        }
        size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room - filled), end - at));
        if (filled + want < need) return false;
        if (!seek_file(file, at, SEEK_SET) || fread(buffer.get() + filled, 1, want, file) != want) return false;
        at += static_cast<int64_t>(want);
        filled += want;
        return true;
    }
};

// The next record of one source: a run, or the records held.
struct Head {
    const char* record;
    size_t length;
    size_t source;
};

}  // namespace

struct SpillSort::State {
    Compare compare;
    size_t budget;
    size_t block_size;
    size_t count = 0;

    // Records held: index[i] is where the length of one starts.
    std::vector<Block> blocks;
    size_t block = 0, used = 0;  // the block being filled and the bytes used in it
    size_t held_bytes = 0;
    std::vector<const char*> index;
    bool held_sorted = true;

    FILE* scratch = nullptr;
    bool no_scratch = false;  // a scratch file could not be made or written: all is held
    int64_t scratch_end = 0;
    std::vector<RunReader> runs;

    bool reading = false, failed = false;
    size_t held_next = 0;
    std::vector<Head> heap;
    size_t last_source = SIZE_MAX;  // the source of the record last given

    State(Compare c, size_t b)
        : compare(c), budget(b), block_size(std::min(std::max(b / 8, SmallestBlock), LargestBlock)) {}
    ~State() {
        if (scratch) fclose(scratch);
    }

    static void record_at(const char* at, const char** record, size_t* length) {
        size_t prefix = 0;
        *length = 0;
        get_length(reinterpret_cast<const unsigned char*>(at), LongestPrefix, length, &prefix);
        *record = at + prefix;
    }
    bool before(const char* a, const char* b) const {
        const char *ra, *rb;
        size_t la, lb;
        record_at(a, &ra, &la);
        record_at(b, &rb, &lb);
        return compare(ra, la, rb, lb) < 0;
    }
    // Heap order: the smallest record on top, an earlier source first.
    bool after(const Head& a, const Head& b) const {
        int c = compare(a.record, a.length, b.record, b.length);
        return c != 0 ? c > 0 : a.source > b.source;
    }

    void sort_held() {
        if (held_sorted) return;
        std::stable_sort(index.begin(), index.end(), [this](const char* a, const char* b) { return before(a, b); });
        held_sorted = true;
    }

    void forget_held() {
        index.clear();
        // Blocks of the usual size are used again; a long record's own goes.
        blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [this](const Block& b) { return b.size != block_size; }),
                     blocks.end());
        block = used = held_bytes = 0;
        held_sorted = true;
    }

    char* room_for(size_t need) {
        if (!blocks.empty() && blocks[block].size - used >= need) return blocks[block].bytes.get() + used;
        if (!blocks.empty() && used > 0) block++;
        if (need > block_size) {
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(std::min(block, blocks.size())),
                          Block{std::unique_ptr<char[]>(new char[need]), need});
        } else if (block >= blocks.size()) {
            blocks.push_back(Block{std::unique_ptr<char[]>(new char[block_size]), block_size});
        }
        used = 0;
        return blocks[block].bytes.get();
    }

    // Writes the records held, in order, as one run; false (all still held)
    // when no scratch file can be made or written.
    bool spill() {
        if (no_scratch) return false;
        if (!scratch) {
            scratch = open_scratch_file();
            if (!scratch) {
                no_scratch = true;
                return false;
            }
        }
        sort_held();
        int64_t start = scratch_end;
        bool written = seek_file(scratch, start, SEEK_SET);
        int64_t end = start;
        for (size_t i = 0; written && i < index.size(); i++) {
            const char* record;
            size_t length;
            record_at(index[i], &record, &length);
            size_t whole = static_cast<size_t>(record - index[i]) + length;
            written = fwrite(index[i], 1, whole, scratch) == whole;
            end += static_cast<int64_t>(whole);
        }
        if (!written || fflush(scratch) != 0) {
            // The runs written before stay good; this one is held instead.
            no_scratch = true;
            return false;
        }
        RunReader run;
        run.start = start;
        run.end = end;
        runs.push_back(std::move(run));
        scratch_end = end;
        forget_held();
        return true;
    }

    enum Step { Given, Ended, Broken };

    // Readies the next record of a source on the heap.
    Step advance(size_t source) {
        Head head;
        head.source = source;
        if (source == runs.size()) {
            if (held_next == index.size()) return Ended;
            record_at(index[held_next++], &head.record, &head.length);
        } else {
            RunReader& run = runs[source];
            run.begin += run.given;
            run.given = 0;
            size_t left = run.unread();
            if (left == 0) return Ended;
            size_t length = 0, prefix = 0;
            if (!run.have(scratch, std::min(left, LongestPrefix))) return Broken;
            if (!get_length(reinterpret_cast<const unsigned char*>(run.buffer.get() + run.begin), run.filled - run.begin,
                            &length, &prefix) ||
                length > left - prefix || !run.have(scratch, prefix + length))
                return Broken;
            head.record = run.buffer.get() + run.begin + prefix;
            head.length = length;
            run.given = prefix + length;
        }
        heap.push_back(head);
        std::push_heap(heap.begin(), heap.end(), [this](const Head& a, const Head& b) { return after(a, b); });
        return Given;
    }
};

SpillSort::SpillSort(Compare compare, size_t budget) : state_(new State(compare, budget)) {}
SpillSort::~SpillSort() = default;

void SpillSort::add(const char* record, size_t length) {
    State& s = *state_;
    unsigned char prefix[LongestPrefix];
    size_t prefix_length = put_length(prefix, length);
    size_t need = prefix_length + length;
    if (!s.index.empty() && s.held_bytes + need + (s.index.size() + 1) * sizeof(const char*) > s.budget) s.spill();
    char* at = s.room_for(need);
    memcpy(at, prefix, prefix_length);
    if (length) memcpy(at + prefix_length, record, length);
    s.used += need;
    s.held_bytes += need;
    s.index.push_back(at);
    s.held_sorted = s.index.size() == 1;
    s.count++;
    s.reading = false;
}

size_t SpillSort::count() const { return state_->count; }

void SpillSort::spill_all() {
    State& s = *state_;
    if (s.index.empty() || !s.spill()) return;
    s.blocks.clear();
    std::vector<const char*>().swap(s.index);
}

void SpillSort::finish() {
    State& s = *state_;
    s.sort_held();
    size_t buffer_size = std::min(std::max(s.budget / (2 * (s.runs.size() + 1)), SmallestReadBuffer), LargestReadBuffer);
    for (RunReader& run : s.runs) run.restart(buffer_size);
    s.heap.clear();
    s.held_next = 0;
    s.last_source = SIZE_MAX;
    s.failed = false;
    s.reading = true;
    for (size_t source = 0; source <= s.runs.size(); source++) {
        if (s.advance(source) == State::Broken) {
            s.failed = true;
            s.heap.clear();
            return;
        }
    }
}

bool SpillSort::next(const char** record, size_t* length) {
    State& s = *state_;
    if (!s.reading || s.failed) return false;
    if (s.last_source != SIZE_MAX) {
        size_t source = s.last_source;
        s.last_source = SIZE_MAX;
        if (s.advance(source) == State::Broken) {
            s.failed = true;
            s.heap.clear();
            return false;
        }
    }
    if (s.heap.empty()) return false;
    std::pop_heap(s.heap.begin(), s.heap.end(), [&s](const Head& a, const Head& b) { return s.after(a, b); });
    const Head& top = s.heap.back();
    *record = top.record;
    *length = top.length;
    s.last_source = top.source;
    s.heap.pop_back();
    return true;
}

bool SpillSort::failed() const { return state_->failed; }

void SpillSort::clear() {
    State& s = *state_;
    s.forget_held();
    s.runs.clear();
    if (s.scratch) fclose(s.scratch);
    s.scratch = nullptr;
    s.no_scratch = false;
    s.scratch_end = 0;
    s.count = 0;
    s.heap.clear();
    s.reading = s.failed = false;
    s.last_source = SIZE_MAX;
}

// Writers for the PKZIP 1.x methods. Every field is packed from the low bit
// of each byte up; implode's codes go top bit first.
#include "support/pkzip1_writer.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

struct BitWriter {
    std::string out;
    uint64_t bits = 0;
    unsigned count = 0;
    void put(uint32_t value, unsigned n) {
        bits |= static_cast<uint64_t>(value) << count;
        count += n;
        while (count >= 8) {
            out += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    // A code of n bits, its top bit first.
    void put_code(uint32_t code, unsigned n) {
        for (unsigned i = n; i-- > 0;) put(code >> i & 1u, 1);
    }
    std::string finish() {
        if (count) out += static_cast<char>(bits & 0xFF);
        bits = 0;
        count = 0;
        return out;
    }
};

unsigned char at(const std::string& data, size_t i) { return static_cast<unsigned char>(data[i]); }

// The longest match for position i within window bytes back, at most
// longest bytes; zeros before the data when allowed. Brute force over the
// last candidates of a 3-byte hash, plus the zero run before the start.
struct MatchFinder {
    const std::string& data;
    size_t window, longest;
    bool zeros_before;
    std::unordered_map<uint32_t, std::vector<size_t>> seen;

    unsigned char byte_at(long long i) const { return i < 0 ? 0 : at(data, static_cast<size_t>(i)); }
    size_t length_from(long long from, size_t i) const {
        size_t n = 0;
        while (n < longest && i + n < data.size() && byte_at(from + static_cast<long long>(n)) == at(data, i + n)) n++;
        return n;
    }
    uint32_t key(size_t i) const { return at(data, i) | at(data, i + 1) << 8 | at(data, i + 2) << 16; }
    void note(size_t i) {
        if (i + 3 <= data.size()) seen[key(i)].push_back(i);
    }
    // Best (distance, length) at i; length 0 when none.
    std::pair<size_t, size_t> best(size_t i) const {
        size_t best_length = 0, best_distance = 0;
        if (i + 3 <= data.size()) {
            auto it = seen.find(key(i));
            if (it != seen.end()) {
                const auto& list = it->second;
                size_t tried = 0;
                for (auto p = list.rbegin(); p != list.rend() && tried < 64; ++p, ++tried) {
                    if (i - *p > window) break;
                    const size_t n = length_from(static_cast<long long>(*p), i);
                    if (n > best_length) best_length = n, best_distance = i - *p;
                }
            }
        }
        if (zeros_before && i < window) {
            const size_t n = length_from(static_cast<long long>(i) - static_cast<long long>(window), i);
            if (n > best_length) best_length = n, best_distance = window;
        }
        return {best_distance, best_length};
    }
};

// --- shrink ---------------------------------------------------------------

constexpr unsigned CODES = 8192, FIRST_STRING = 257, NO_SLOT = CODES;

struct ShrinkTable {
    uint16_t prefix[CODES] = {};
    uint8_t suffix[CODES] = {};
    bool used[CODES] = {};
    unsigned children[CODES] = {};
    std::unordered_map<uint32_t, unsigned> strings;  // prefix << 8 | suffix -> code
    unsigned lowest_free = FIRST_STRING;

    ShrinkTable() {
        for (unsigned c = 0; c < FIRST_STRING; c++) used[c] = true;
    }
    void find_free(unsigned from) {
        lowest_free = NO_SLOT;
        for (unsigned c = from; c < CODES; c++)
            if (!used[c]) {
                lowest_free = c;
                return;
            }
    }
    unsigned add(unsigned p, unsigned char s) {
        const unsigned slot = lowest_free;
        if (slot == NO_SLOT) return NO_SLOT;
        prefix[slot] = static_cast<uint16_t>(p);
        suffix[slot] = s;
        used[slot] = true;
        children[p]++;
        strings[p << 8 | s] = slot;
        find_free(slot + 1);
        return slot;
    }
    void partial_clear() {
        std::vector<unsigned> leaves;
        for (unsigned c = FIRST_STRING; c < CODES; c++)
            if (used[c] && children[c] == 0) leaves.push_back(c);
        for (unsigned c : leaves) {
            used[c] = false;
            children[prefix[c]]--;
            strings.erase(static_cast<uint32_t>(prefix[c]) << 8 | suffix[c]);
        }
        find_free(FIRST_STRING);
    }
};

}  // namespace

std::string shrink(const std::string& data, ShrinkOptions options, ShrinkStats* stats) {
    ShrinkStats local;
    ShrinkStats& st = stats ? *stats : local;
    st = ShrinkStats();
    if (data.empty()) return "";
    auto table = std::make_unique<ShrinkTable>();
    BitWriter w;
    unsigned bits = 9;
    unsigned last_added = NO_SLOT;
    auto emit = [&](unsigned code) {
        while (code >= (1u << bits)) {
            w.put(256, bits);
            w.put(1, bits);
            bits++;
        }
        if (code == last_added) st.own_slot++;
        if (table->lowest_free == NO_SLOT) st.table_full++;
        w.put(code, bits);
        st.widest = bits;
    };
    unsigned current = at(data, 0);
    unsigned since_clear = 0;
    for (size_t i = 1; i < data.size(); i++) {
        const unsigned char c = at(data, i);
        auto found = table->strings.find(current << 8 | c);
        if (found != table->strings.end()) {
            current = found->second;
            continue;
        }
        emit(current);
        since_clear++;
        const bool want_clear =
            (options.clear_every && since_clear >= options.clear_every) || table->lowest_free == NO_SLOT;
        // The code just sent must outlive the clear: the decoder's next
        // string has it for its prefix.
        if (want_clear && (current < FIRST_STRING || table->children[current] > 0)) {
            w.put(256, bits);
            w.put(2, bits);
            table->partial_clear();
            st.clears++;
            since_clear = 0;
        }
        last_added = table->add(current, c);
        current = c;
    }
    emit(current);
    return w.finish();
}

// --- reduce ---------------------------------------------------------------

std::string reduce(const std::string& data, ReduceOptions o) {
    const unsigned shift = 8 - o.factor, mask = (1u << shift) - 1;
    const size_t window = size_t{256} << o.factor;
    const size_t longest = mask + 255 + 3;
    constexpr unsigned DLE = 0x90;
    // The inner layer: DLE-coded matches.
    std::vector<unsigned char> inner;
    MatchFinder finder{data, window, longest, o.zeros_before, {}};
    for (size_t i = 0; i < data.size();) {
        auto [distance, length] = finder.best(i);
        const unsigned v_length = length >= 3 ? static_cast<unsigned>(std::min<size_t>(length - 3, mask)) : 0;
        const unsigned v = length >= 3 ? static_cast<unsigned>((distance - 1) >> 8 << shift | v_length) : 0;
        if (length >= 3 && v != 0) {  // V 0 would stand for DLE itself
            inner.push_back(DLE);
            inner.push_back(static_cast<unsigned char>(v));
            if (v_length == mask) inner.push_back(static_cast<unsigned char>(length - 3 - mask));
            inner.push_back(static_cast<unsigned char>((distance - 1) & 0xFF));
            for (size_t k = 0; k < length; k++) finder.note(i + k);
            i += length;
            continue;
        }
        inner.push_back(at(data, i));
        if (at(data, i) == DLE) inner.push_back(0);
        finder.note(i);
        i++;
    }
    // The outer layer: follower sets.
    std::vector<std::vector<unsigned char>> sets(256);
    if (o.followers) {
        std::vector<std::map<unsigned char, unsigned>> counts(256);
        unsigned last = 0;
        for (unsigned char c : inner) counts[last][c]++, last = c;
        for (unsigned j = 0; j < 256; j++) {
            std::vector<std::pair<unsigned, unsigned char>> by_count;
            for (auto [c, n] : counts[j]) by_count.push_back({n, c});
            std::sort(by_count.rbegin(), by_count.rend());
            const size_t room = j % 33;  // 0 to 32
            for (size_t k = 0; k < by_count.size() && k < room; k++) sets[j].push_back(by_count[k].second);
        }
    }
    BitWriter w;
    for (unsigned j = 256; j-- > 0;) {
        w.put(static_cast<uint32_t>(sets[j].size()), 6);
        for (unsigned char c : sets[j]) w.put(c, 8);
    }
    unsigned last = 0;
    for (unsigned char c : inner) {
        const auto& set = sets[last];
        if (set.empty()) {
            w.put(c, 8);
        } else {
            auto it = std::find(set.begin(), set.end(), c);
            if (it == set.end()) {
                w.put(1, 1);
                w.put(c, 8);
            } else {
                unsigned b = 1;
                while ((1u << b) < set.size()) b++;
                w.put(0, 1);
                w.put(static_cast<uint32_t>(it - set.begin()), b);
            }
        }
        last = c;
    }
    return w.finish();
}

// --- implode --------------------------------------------------------------

namespace {

// Code lengths for n values (64 or 256, 2 to the power of k) forming a
// complete code: a quarter of the values k - 1 bits long, a quarter k bits,
// half k + 1 bits, handed to the values in a shuffled order.
std::vector<unsigned> tree_lengths(unsigned n) {
    const unsigned base = n == 64 ? 5 : 7;
    std::vector<unsigned> lengths(n);
    for (unsigned k = 0; k < n; k++) {
        const unsigned v = (k * 37 + 11) % n;
        lengths[v] = k < n / 4 ? base : k < n / 2 ? base + 1 : base + 2;
    }
    return lengths;
}

// The Shannon-Fano codes of these lengths: sorted by length, then value;
// codes handed out from the end of that order, each the code after it
// plus that one's share of a 16-bit code space; the top bits kept.
std::vector<uint32_t> tree_codes(const std::vector<unsigned>& lengths) {
    std::vector<unsigned> order(lengths.size());
    for (unsigned v = 0; v < order.size(); v++) order[v] = v;
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return lengths[a] < lengths[b]; });
    std::vector<uint32_t> codes(lengths.size());
    uint32_t code = 0, increment = 0;
    for (size_t i = order.size(); i-- > 0;) {
        code += increment;
        increment = uint32_t{1} << (16 - lengths[order[i]]);
        codes[order[i]] = code >> (16 - lengths[order[i]]);
    }
    return codes;
}

void put_tree(BitWriter& w, const std::vector<unsigned>& lengths) {
    std::vector<unsigned char> runs;
    for (size_t v = 0; v < lengths.size();) {
        size_t n = 1;
        while (v + n < lengths.size() && n < 16 && lengths[v + n] == lengths[v]) n++;
        runs.push_back(static_cast<unsigned char>((n - 1) << 4 | (lengths[v] - 1)));
        v += n;
    }
    w.put(static_cast<uint32_t>(runs.size() - 1), 8);
    for (unsigned char r : runs) w.put(r, 8);
}

}  // namespace

uint16_t implode_flags(ImplodeWriterOptions o) {
    return static_cast<uint16_t>((o.large_window ? 2 : 0) | (o.literal_tree ? 4 : 0));
}

std::string implode(const std::string& data, ImplodeWriterOptions o) {
    const unsigned low_bits = o.large_window ? 7 : 6;
    const size_t window = size_t{64} << low_bits;
    const unsigned min_match = o.literal_tree ? 3 : 2;
    const size_t longest = 63 + 255 + min_match;
    const auto literal_lengths = tree_lengths(256), length_lengths = tree_lengths(64),
               distance_lengths = tree_lengths(64);
    const auto literal_codes = tree_codes(literal_lengths), length_codes = tree_codes(length_lengths),
               distance_codes = tree_codes(distance_lengths);
    BitWriter w;
    if (o.literal_tree) put_tree(w, literal_lengths);
    put_tree(w, length_lengths);
    put_tree(w, distance_lengths);
    MatchFinder finder{data, window, longest, o.zeros_before, {}};
    for (size_t i = 0; i < data.size();) {
        auto [distance, length] = finder.best(i);
        if (length >= min_match) {
            w.put(0, 1);
            const size_t d = distance - 1;
            w.put(static_cast<uint32_t>(d & ((1u << low_bits) - 1)), low_bits);
            const unsigned high = static_cast<unsigned>(d >> low_bits);
            w.put_code(distance_codes[high], distance_lengths[high]);
            const size_t l = length - min_match;
            const unsigned symbol = static_cast<unsigned>(std::min<size_t>(l, 63));
            w.put_code(length_codes[symbol], length_lengths[symbol]);
            if (symbol == 63) w.put(static_cast<uint32_t>(l - 63), 8);
            for (size_t k = 0; k < length; k++) finder.note(i + k);
            i += length;
            continue;
        }
        w.put(1, 1);
        const unsigned char c = at(data, i);
        if (o.literal_tree) w.put_code(literal_codes[c], literal_lengths[c]);
        else w.put(c, 8);
        finder.note(i);
        i++;
    }
    return w.finish();
}

// PPMd variant H (the model of RAR version 29's text blocks) with its
// sub-allocator and RAR's range decoder.
//
// How it works
// ------------
// The model keeps a tree of contexts: each context is the string of the last
// few bytes and holds the symbols seen after it with their counts. A byte is
// decoded in the longest context that exists for the bytes just decoded
// (min_context_); when the byte is not among that context's symbols the
// coder decodes an escape and tries the context one byte shorter (its
// suffix), masking the symbols already ruled out, down to the order-0
// context that holds all 256 bytes. Contexts with a single symbol are
// "binary" and coded by a table of probabilities (bin_summ_); escapes from
// the others get their probability from secondary estimation (see_). After
// each byte the model grows: new contexts are made for the longer strings
// and the byte is added to the contexts it escaped from (update_model).
//
// Everything lives in one heap of model-size bytes: the text of the bytes
// decoded (from the bottom up, to build new contexts from) and blocks of
// 12-byte units for contexts and symbol lists (from the top down), handed
// out by size classes and glued together again when a class runs dry. When
// the heap is full the model starts over. The allocation order is part of
// the format: the compressor restarts at the same point only if both sides
// allocate alike.
//
// The range decoder holds low, range and code (32 bits each); a symbol
// narrows the range to its share of the total count and whole bytes move in
// as the range's top byte settles.
#include "archives/rar29_ppmd.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "archives/rar29_input.h"

namespace rar29 {

namespace {

constexpr uint32_t UNIT_SIZE = 12;
constexpr uint32_t HEAP_BASE = 4;        // no reference is 0, and units stay 4-byte aligned
constexpr int MAX_ORDER = 64;
constexpr uint32_t MAX_FREQ = 124;
constexpr int INT_BITS = 7;
constexpr int PERIOD_BITS = 7;
constexpr int TOT_BITS = INT_BITS + PERIOD_BITS;
constexpr uint32_t INTERVAL = 1u << INT_BITS;
constexpr uint32_t BIN_SCALE = 1u << TOT_BITS;
constexpr uint32_t TOP = 1u << 24, BOT = 1u << 15;
constexpr uint16_t FREE_STAMP = 0xFFFF;

constexpr uint16_t INIT_BIN_ESC[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t EXP_ESCAPE[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Block header flags of a PPMd block.
constexpr uint32_t PPM_RESET = 0x20;      // a model size follows, the model starts afresh
constexpr uint32_t PPM_NEW_ESCAPE = 0x40; // an escape byte follows
constexpr uint32_t PPM_ORDER_MASK = 0x1F;

uint32_t get_mean(uint32_t summ, int shift, int round) { return (summ + (1u << (shift - round))) >> shift; }

}  // namespace

// A symbol and its count; 6 bytes, 2-byte aligned inside the heap.
struct Ppmd::State {
    uint8_t symbol;
    uint8_t freq;
    uint16_t successor_low, successor_high;
    uint32_t successor_ref() const { return successor_low | (uint32_t(successor_high) << 16); }
    void set_successor(uint32_t r) {
        successor_low = uint16_t(r);
        successor_high = uint16_t(r >> 16);
    }
};

// A context: 12 bytes. With one symbol its state sits in place of summ_freq
// and stats (one_state()).
struct Ppmd::Context {
    uint16_t num_stats;
    uint16_t summ_freq;
    uint32_t stats;
    uint32_t suffix;
    State* one_state() { return reinterpret_cast<State*>(reinterpret_cast<unsigned char*>(this) + 2); }
};

static_assert(sizeof(uint16_t) * 3 == 6, "a state is 6 bytes");

// A free block while the free blocks are glued.
namespace {
struct FreeBlock {
    uint16_t stamp;
    uint16_t nu;
    uint32_t next, prev;
};
}  // namespace

Ppmd::State* Ppmd::stats(const Context* c) const { return reinterpret_cast<State*>(base_ + c->stats); }
Ppmd::Context* Ppmd::suffix(const Context* c) const {
    return c->suffix ? reinterpret_cast<Context*>(base_ + c->suffix) : nullptr;
}
Ppmd::Context* Ppmd::successor(const State* s) const {
    const uint32_t r = s->successor_ref();
    return r ? reinterpret_cast<Context*>(base_ + r) : nullptr;
}

// --- Sub-allocator ------------------------------------------------------------------

void Ppmd::insert_node(void* p, int indx) {
    const uint32_t next = free_list_[indx];
    std::memcpy(p, &next, 4);
    free_list_[indx] = ref(p);
}

void* Ppmd::remove_node(int indx) {
    unsigned char* p = ptr(free_list_[indx]);
    std::memcpy(&free_list_[indx], p, 4);
    return p;
}

void Ppmd::split_block(void* pv, int old_indx, int new_indx) {
    int diff = indx2units_[old_indx] - indx2units_[new_indx];
    unsigned char* p = static_cast<unsigned char*>(pv) + UNIT_SIZE * indx2units_[new_indx];
    int i = units2indx_[diff - 1];
    if (indx2units_[i] != diff) {
        insert_node(p, --i);
        p += UNIT_SIZE * indx2units_[i];
        diff -= indx2units_[i];
    }
    insert_node(p, units2indx_[diff - 1]);
}

void Ppmd::glue_free_blocks() {
    // A list of every free block, the newest first; reference 0 is its head.
    uint32_t head_next = 0, head_prev = 0;
    auto block = [&](uint32_t r) { return reinterpret_cast<FreeBlock*>(base_ + r); };
    auto next_of = [&](uint32_t r) -> uint32_t& { return r ? block(r)->next : head_next; };
    auto prev_of = [&](uint32_t r) -> uint32_t& { return r ? block(r)->prev : head_prev; };
    auto unlink = [&](uint32_t r) {
        next_of(prev_of(r)) = next_of(r);
        prev_of(next_of(r)) = prev_of(r);
    };

    if (lo_unit_ != hi_unit_) *lo_unit_ = 0;  // the free gap is no free block
    for (int i = 0; i < INDEXES; ++i) {
        while (free_list_[i]) {
            const uint32_t r = ref(remove_node(i));
            // Insert after the head.
            block(r)->prev = 0;
            block(r)->next = head_next;
            prev_of(head_next) = r;
            head_next = r;
            block(r)->stamp = FREE_STAMP;
            block(r)->nu = indx2units_[i];
        }
    }
    for (uint32_t r = head_next; r != 0; r = block(r)->next) {
        for (;;) {
            const uint32_t r1 = r + UNIT_SIZE * block(r)->nu;
            FreeBlock* b1 = block(r1);
            if (b1->stamp != FREE_STAMP || int(block(r)->nu) + b1->nu >= 0x10000) break;
            unlink(r1);
            block(r)->nu = uint16_t(block(r)->nu + b1->nu);
        }
    }
    while (head_next != 0) {
        uint32_t r = head_next;
        unlink(r);
        int sz = block(r)->nu;
        for (; sz > 128; sz -= 128, r += 128 * UNIT_SIZE) insert_node(ptr(r), INDEXES - 1);
        int i = units2indx_[sz - 1];
        if (indx2units_[i] != sz) {
            const int k = sz - indx2units_[--i];
            insert_node(ptr(r + UNIT_SIZE * (sz - k)), k - 1);
        }
        insert_node(ptr(r), i);
    }
}

void* Ppmd::alloc_units_rare(int indx) {
    if (glue_count_ == 0) {
        glue_count_ = 255;
        glue_free_blocks();
        if (free_list_[indx]) return remove_node(indx);
    }
    int i = indx;
    do {
        if (++i == INDEXES) {
            --glue_count_;
            const uint32_t bytes = UNIT_SIZE * indx2units_[indx];
            if (uint32_t(units_start_ - text_) > bytes) {
                units_start_ -= bytes;
                return units_start_;
            }
            return nullptr;
        }
    } while (!free_list_[i]);
    void* r = remove_node(i);
    split_block(r, i, indx);
    return r;
}

void* Ppmd::alloc_units(int nu) {
    const int indx = units2indx_[nu - 1];
    if (free_list_[indx]) return remove_node(indx);
    void* r = lo_unit_;
    const uint32_t bytes = UNIT_SIZE * indx2units_[indx];
    if (uint32_t(hi_unit_ - lo_unit_) >= bytes) {
        lo_unit_ += bytes;
        return r;
    }
    return alloc_units_rare(indx);
}

void* Ppmd::alloc_context() {
    if (hi_unit_ != lo_unit_) return hi_unit_ -= UNIT_SIZE;
    if (free_list_[0]) return remove_node(0);
    return alloc_units_rare(0);
}

void* Ppmd::expand_units(void* old, int old_nu) {
    const int i0 = units2indx_[old_nu - 1], i1 = units2indx_[old_nu];
    if (i0 == i1) return old;
    void* p = alloc_units(old_nu + 1);
    if (p) {
        std::memcpy(p, old, UNIT_SIZE * old_nu);
        insert_node(old, i0);
    }
    return p;
}

void* Ppmd::shrink_units(void* old, int old_nu, int new_nu) {
    const int i0 = units2indx_[old_nu - 1], i1 = units2indx_[new_nu - 1];
    if (i0 == i1) return old;
    if (free_list_[i1]) {
        void* p = remove_node(i1);
        std::memcpy(p, old, UNIT_SIZE * new_nu);
        insert_node(old, i0);
        return p;
    }
    split_block(old, i0, i1);
    return old;
}

void Ppmd::free_units(void* p, int nu) { insert_node(p, units2indx_[nu - 1]); }

void Ppmd::init_allocator() {
    std::fill(std::begin(free_list_), std::end(free_list_), 0u);
    const uint32_t size2 = UNIT_SIZE * (size_ / 8 / UNIT_SIZE * 7);  // the units' share
    const uint32_t size1 = size_ - size2;                            // the text's share
    text_ = base_;
    lo_unit_ = units_start_ = base_ + size1;
    hi_unit_ = lo_unit_ + size2;
    glue_count_ = 0;
    int i = 0, k = 1;
    for (; i < 4; ++i, k += 1) indx2units_[i] = uint8_t(k);
    for (++k; i < 8; ++i, k += 2) indx2units_[i] = uint8_t(k);
    for (++k; i < 12; ++i, k += 3) indx2units_[i] = uint8_t(k);
    for (++k; i < INDEXES; ++i, k += 4) indx2units_[i] = uint8_t(k);
    for (i = 0, k = 0; k < 128; ++k) {
        i += indx2units_[i] < k + 1;
        units2indx_[k] = uint8_t(i);
    }
}

// --- Model --------------------------------------------------------------------------

void Ppmd::restart_model() {
    std::memset(char_mask_, 0, sizeof char_mask_);
    init_allocator();
    init_rl_ = -(int32_t(max_order_) < 12 ? int32_t(max_order_) : 12) - 1;
    min_context_ = max_context_ = static_cast<Context*>(alloc_context());
    min_context_->suffix = 0;
    order_fall_ = max_order_;
    min_context_->num_stats = 256;
    min_context_->summ_freq = 256 + 1;
    State* s = static_cast<State*>(alloc_units(256 / 2));
    found_state_ = s;
    min_context_->stats = ref(s);
    run_length_ = init_rl_;
    prev_success_ = 0;
    for (int i = 0; i < 256; ++i) {
        s[i].symbol = uint8_t(i);
        s[i].freq = 1;
        s[i].set_successor(0);
    }
    for (int i = 0; i < 128; ++i)
        for (int k = 0; k < 8; ++k)
            for (int m = 0; m < 64; m += 8) bin_summ_[i][k + m] = uint16_t(BIN_SCALE - INIT_BIN_ESC[k] / (i + 2));
    for (int i = 0; i < 25; ++i)
        for (int k = 0; k < 16; ++k) see_[i][k].init(5 * i + 10);
}

void Ppmd::start_model(int max_order) {
    esc_count_ = 1;
    max_order_ = uint32_t(max_order);
    restart_model();
    ns2bsindx_[0] = 2 * 0;
    ns2bsindx_[1] = 2 * 1;
    std::memset(ns2bsindx_ + 2, 2 * 2, 9);
    std::memset(ns2bsindx_ + 11, 2 * 3, 256 - 11);
    int i = 0;
    for (; i < 3; ++i) ns2indx_[i] = uint8_t(i);
    for (int m = i, k = 1, step = 1; i < 256; ++i) {
        ns2indx_[i] = uint8_t(m);
        if (--k == 0) {
            k = ++step;
            ++m;
        }
    }
    std::memset(hb2flag_, 0, 0x40);
    std::memset(hb2flag_ + 0x40, 0x08, 0x100 - 0x40);
    dummy_see_.shift = PERIOD_BITS;
    dummy_see_.summ = 0;
    dummy_see_.count = 64;
}

void Ppmd::clear_mask() {
    esc_count_ = 1;
    std::memset(char_mask_, 0, sizeof char_mask_);
}

void Ppmd::rescale(Context* c) {
    const int old_ns = c->num_stats;
    int i = c->num_stats - 1;
    State* first = stats(c);
    State* p;
    for (p = found_state_; p != first; --p) std::swap(p[0], p[-1]);
    first->freq = uint8_t(first->freq + 4);
    c->summ_freq = uint16_t(c->summ_freq + 4);
    int esc_freq = c->summ_freq - p->freq;
    const int adder = order_fall_ != 0;
    p->freq = uint8_t((p->freq + adder) >> 1);
    c->summ_freq = p->freq;
    do {
        ++p;
        esc_freq -= p->freq;
        p->freq = uint8_t((p->freq + adder) >> 1);
        c->summ_freq = uint16_t(c->summ_freq + p->freq);
        if (p[0].freq > p[-1].freq) {
            State* p1 = p;
            const State tmp = *p1;
            do {
                p1[0] = p1[-1];
            } while (--p1 != first && tmp.freq > p1[-1].freq);
            *p1 = tmp;
        }
    } while (--i);
    if (p->freq == 0) {
        do {
            ++i;
        } while ((--p)->freq == 0);
        esc_freq += i;
        c->num_stats = uint16_t(c->num_stats - i);
        if (c->num_stats == 1) {
            State tmp = *first;
            do {
                tmp.freq = uint8_t(tmp.freq - (tmp.freq >> 1));
                esc_freq >>= 1;
            } while (esc_freq > 1);
            free_units(first, (old_ns + 1) >> 1);
            *c->one_state() = tmp;
            found_state_ = c->one_state();
            return;
        }
    }
    esc_freq -= esc_freq >> 1;
    c->summ_freq = uint16_t(c->summ_freq + esc_freq);
    const int n0 = (old_ns + 1) >> 1, n1 = (c->num_stats + 1) >> 1;
    if (n0 != n1) c->stats = ref(shrink_units(first, n0, n1));
    found_state_ = stats(c);
}

Ppmd::Context* Ppmd::create_successors(bool skip, State* p1) {
    Context* pc = min_context_;
    Context* up_branch = successor(found_state_);
    State* ps[MAX_ORDER];
    State** pps = ps;
    State* p;
    if (!skip) {
        *pps++ = found_state_;
        if (!pc->suffix) goto no_loop;
    }
    if (p1) {
        p = p1;
        pc = suffix(pc);
        goto loop_entry;
    }
    do {
        pc = suffix(pc);
        if (pc->num_stats != 1) {
            p = stats(pc);
            if (p->symbol != found_state_->symbol) {
                do {
                    ++p;
                } while (p->symbol != found_state_->symbol);
            }
        } else {
            p = pc->one_state();
        }
    loop_entry:
        if (successor(p) != up_branch) {
            pc = successor(p);
            break;
        }
        if (pps >= ps + MAX_ORDER) return nullptr;
        *pps++ = p;
    } while (pc->suffix);
no_loop:
    if (pps == ps) return pc;
    {
        State up;
        const unsigned char* up_text = reinterpret_cast<const unsigned char*>(up_branch);
        up.symbol = *up_text;
        up.set_successor(ref(up_text + 1));
        if (pc->num_stats != 1) {
            if (reinterpret_cast<unsigned char*>(pc) <= text_) return nullptr;
            p = stats(pc);
            if (p->symbol != up.symbol) {
                do {
                    ++p;
                } while (p->symbol != up.symbol);
            }
            const uint32_t cf = p->freq - 1u;
            const uint32_t s0 = pc->summ_freq - pc->num_stats - cf;
            if (s0 == 0) return nullptr;  // counts that no model makes
            up.freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
        } else {
            up.freq = pc->one_state()->freq;
        }
        do {
            Context* child = static_cast<Context*>(alloc_context());
            if (!child) return nullptr;
            child->num_stats = 1;
            *child->one_state() = up;
            child->suffix = ref(pc);
            (*--pps)->set_successor(ref(child));
            pc = child;
        } while (pps != ps);
    }
    return pc;
}

void Ppmd::update_model() {
    const State fs = *found_state_;
    State* p = nullptr;
    Context* pc;
    if (fs.freq < MAX_FREQ / 4 && (pc = suffix(min_context_)) != nullptr) {
        if (pc->num_stats != 1) {
            p = stats(pc);
            if (p->symbol != fs.symbol) {
                do {
                    ++p;
                } while (p->symbol != fs.symbol);
                if (p[0].freq >= p[-1].freq) {
                    std::swap(p[0], p[-1]);
                    --p;
                }
            }
            if (p->freq < MAX_FREQ - 9) {
                p->freq = uint8_t(p->freq + 2);
                pc->summ_freq = uint16_t(pc->summ_freq + 2);
            }
        } else {
            p = pc->one_state();
            p->freq = uint8_t(p->freq + (p->freq < 32));
        }
    }
    State new_fs = fs;
    if (order_fall_ == 0) {
        min_context_ = max_context_ = create_successors(true, p);
        if (!min_context_) goto restart;
        found_state_->set_successor(ref(min_context_));
        return;
    }
    {
        *text_++ = fs.symbol;
        uint32_t succ = ref(text_);
        if (text_ >= units_start_) goto restart;
        if (fs.successor_ref()) {
            if (ptr(fs.successor_ref()) <= text_) {
                Context* c = create_successors(false, p);
                if (!c) goto restart;
                new_fs.set_successor(ref(c));
            }
            if (--order_fall_ == 0) {
                succ = new_fs.successor_ref();
                text_ -= (max_context_ != min_context_);
            }
        } else {
            found_state_->set_successor(succ);
            new_fs.set_successor(ref(min_context_));
        }
        const uint32_t ns = min_context_->num_stats;
        const uint32_t s0 = min_context_->summ_freq - ns - (fs.freq - 1u);
        for (pc = max_context_; pc != min_context_; pc = suffix(pc)) {
            uint32_t ns1 = pc->num_stats;
            if (ns1 != 1) {
                if ((ns1 & 1) == 0) {
                    void* grown = expand_units(stats(pc), int(ns1 >> 1));
                    if (!grown) goto restart;
                    pc->stats = ref(grown);
                }
                pc->summ_freq = uint16_t(pc->summ_freq + (2 * ns1 < ns) +
                                         2 * ((4 * ns1 <= ns) & (pc->summ_freq <= 8 * ns1)));
            } else {
                State* s = static_cast<State*>(alloc_units(1));
                if (!s) goto restart;
                *s = *pc->one_state();
                pc->stats = ref(s);
                if (s->freq < MAX_FREQ / 4 - 1)
                    s->freq = uint8_t(s->freq + s->freq);
                else
                    s->freq = MAX_FREQ - 4;
                pc->summ_freq = uint16_t(s->freq + init_esc_ + (ns > 3));
            }
            uint32_t cf = 2 * fs.freq * (pc->summ_freq + 6u);
            const uint32_t sf = s0 + pc->summ_freq;
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                pc->summ_freq = uint16_t(pc->summ_freq + 3);
            } else {
                cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
                pc->summ_freq = uint16_t(pc->summ_freq + cf);
            }
            State* added = stats(pc) + ns1;
            added->set_successor(succ);
            added->symbol = fs.symbol;
            added->freq = uint8_t(cf);
            pc->num_stats = uint16_t(++ns1);
        }
        max_context_ = min_context_ = successor(&new_fs);
        return;
    }
restart:
    restart_model();
    esc_count_ = 0;
}

void Ppmd::decode_bin_symbol(Context* c) {
    State* rs = c->one_state();
    hi_bits_flag_ = hb2flag_[found_state_->symbol];
    uint16_t& bs = bin_summ_[rs->freq - 1][prev_success_ + ns2bsindx_[suffix(c)->num_stats - 1] + hi_bits_flag_ +
                                           2 * hb2flag_[rs->symbol] + ((run_length_ >> 26) & 0x20)];
    range_ >>= TOT_BITS;
    if ((code_ - low_) / range_ < bs) {
        found_state_ = rs;
        rs->freq = uint8_t(rs->freq + (rs->freq < 128));
        low_count_ = 0;
        high_count_ = bs;
        bs = uint16_t(bs + INTERVAL - get_mean(bs, PERIOD_BITS, 2));
        prev_success_ = 1;
        ++run_length_;
    } else {
        low_count_ = bs;
        bs = uint16_t(bs - get_mean(bs, PERIOD_BITS, 2));
        high_count_ = BIN_SCALE;
        init_esc_ = EXP_ESCAPE[bs >> 10];
        num_masked_ = 1;
        char_mask_[rs->symbol] = esc_count_;
        prev_success_ = 0;
        found_state_ = nullptr;
    }
}

void Ppmd::update1(Context* c, State* p) {
    found_state_ = p;
    p->freq = uint8_t(p->freq + 4);
    c->summ_freq = uint16_t(c->summ_freq + 4);
    if (p[0].freq > p[-1].freq) {
        std::swap(p[0], p[-1]);
        found_state_ = --p;
        if (p->freq > MAX_FREQ) rescale(c);
    }
}

bool Ppmd::decode_symbol1(Context* c) {
    scale_ = c->summ_freq;
    State* p = stats(c);
    range_ /= scale_;
    if (range_ == 0) return false;
    const uint32_t count = (code_ - low_) / range_;
    if (count >= scale_) return false;
    uint32_t hi = p->freq;
    if (count < hi) {
        high_count_ = hi;
        prev_success_ = 2 * hi > scale_;
        run_length_ += prev_success_;
        found_state_ = p;
        hi += 4;
        p->freq = uint8_t(hi);
        c->summ_freq = uint16_t(c->summ_freq + 4);
        if (hi > MAX_FREQ) rescale(c);
        low_count_ = 0;
        return true;
    }
    if (!found_state_) return false;
    prev_success_ = 0;
    int i = c->num_stats - 1;
    while ((hi += (++p)->freq) <= count) {
        if (--i == 0) {
            hi_bits_flag_ = hb2flag_[found_state_->symbol];
            low_count_ = hi;
            char_mask_[p->symbol] = esc_count_;
            num_masked_ = c->num_stats;
            i = c->num_stats - 1;
            do {
                char_mask_[(--p)->symbol] = esc_count_;
            } while (--i);
            high_count_ = scale_;
            found_state_ = nullptr;
            return true;
        }
    }
    high_count_ = hi;
    low_count_ = hi - p->freq;
    update1(c, p);
    return true;
}

Ppmd::See* Ppmd::make_esc_freq2(Context* c, int diff) {
    See* see;
    if (c->num_stats != 256) {
        see = see_[ns2indx_[diff - 1]] + (diff < suffix(c)->num_stats - c->num_stats) +
              2 * (c->summ_freq < 11 * c->num_stats) + 4 * (num_masked_ > uint32_t(diff)) + hi_bits_flag_;
        scale_ = see->mean();
    } else {
        see = &dummy_see_;
        scale_ = 1;
    }
    return see;
}

void Ppmd::update2(Context* c, State* p) {
    found_state_ = p;
    p->freq = uint8_t(p->freq + 4);
    c->summ_freq = uint16_t(c->summ_freq + 4);
    if (p->freq > MAX_FREQ) rescale(c);
    ++esc_count_;
    run_length_ = init_rl_;
}

bool Ppmd::decode_symbol2(Context* c) {
    int i = c->num_stats - int(num_masked_);
    if (i <= 0) return false;
    See* see = make_esc_freq2(c, i);
    State* ps[256];
    State** pps = ps;
    State* p = stats(c) - 1;
    uint32_t hi = 0;
    do {
        do {
            ++p;
        } while (char_mask_[p->symbol] == esc_count_);
        hi += p->freq;
        if (pps >= ps + 256) return false;
        *pps++ = p;
    } while (--i);
    scale_ += hi;
    range_ /= scale_;
    if (range_ == 0) return false;
    const uint32_t count = (code_ - low_) / range_;
    if (count >= scale_) return false;
    p = *(pps = ps);
    if (count < hi) {
        hi = 0;
        while ((hi += p->freq) <= count) {
            ++pps;
            if (pps >= ps + 256) return false;
            p = *pps;
        }
        high_count_ = hi;
        low_count_ = hi - p->freq;
        see->update();
        update2(c, p);
    } else {
        low_count_ = hi;
        high_count_ = scale_;
        i = c->num_stats - int(num_masked_);
        for (int k = 0; k < i; k++) char_mask_[ps[k]->symbol] = esc_count_;
        see->summ = uint16_t(see->summ + scale_);
        num_masked_ = c->num_stats;
    }
    return true;
}

void Ppmd::normalize(Input& in) {
    for (;;) {
        if ((low_ ^ (low_ + range_)) >= TOP) {
            if (range_ >= BOT) break;
            range_ = (0u - low_) & (BOT - 1);
        }
        code_ = (code_ << 8) | in.byte();
        range_ <<= 8;
        low_ <<= 8;
    }
}

// --- Interface ----------------------------------------------------------------------

void Ppmd::clear() {
    min_context_ = max_context_ = nullptr;
    found_state_ = nullptr;
}

void Ppmd::release() {
    clear();
    heap_.reset();
    base_ = nullptr;
    size_ = 0;
}

int Ppmd::start(Input& in, int& escape, uint32_t max_mb, uint32_t* model_mb) {
    const uint32_t flags = in.byte();
    const bool reset = (flags & PPM_RESET) != 0;
    uint32_t mb = 0;
    if (reset)
        mb = in.byte() + 1;
    else if (!min_context_)
        return 1;
    if (flags & PPM_NEW_ESCAPE) escape = int(in.byte());
    low_ = code_ = 0;
    range_ = 0xFFFFFFFF;
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | in.byte();
    if (reset) {
        int order = int(flags & PPM_ORDER_MASK) + 1;
        if (order > 16) order = 16 + (order - 16) * 3;
        if (order == 1) {
            clear();
            return 1;
        }
        if (model_mb) *model_mb = mb;
        if (mb > max_mb) {
            release();
            return 2;
        }
        const uint32_t size = mb << 20;
        if (size != size_) {
            release();
            heap_.reset(new unsigned char[HEAP_BASE + size + 2 * UNIT_SIZE]);
            base_ = heap_.get() + HEAP_BASE;
            std::memset(base_ + size, 0, 2 * UNIT_SIZE);  // no free block is seen past the end
            size_ = size;
            heap_end_ = base_ + size / UNIT_SIZE * UNIT_SIZE;
        }
        start_model(order);
    }
    return min_context_ ? 0 : 1;
}

int Ppmd::decode(Input& in) {
    if (!in_model(min_context_)) return -1;
    if (min_context_->num_stats != 1) {
        if (!in_model(stats(min_context_))) return -1;
        if (!decode_symbol1(min_context_)) return -1;
    } else {
        if (!min_context_->suffix) return -1;
        decode_bin_symbol(min_context_);
    }
    decode_range();
    while (!found_state_) {
        normalize(in);
        do {
            ++order_fall_;
            min_context_ = suffix(min_context_);
            if (!min_context_ || !in_model(min_context_)) return -1;
        } while (min_context_->num_stats == num_masked_);
        if (!decode_symbol2(min_context_)) return -1;
        decode_range();
    }
    const int symbol = found_state_->symbol;
    if (order_fall_ == 0 && ptr(found_state_->successor_ref()) > text_) {
        min_context_ = max_context_ = successor(found_state_);
    } else {
        update_model();
        if (esc_count_ == 0) clear_mask();
    }
    normalize(in);
    return symbol;
}

}  // namespace rar29

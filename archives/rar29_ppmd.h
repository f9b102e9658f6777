// PPMd variant H as RAR version 29 uses it: a context model of up to 64
// orders whose symbol counts live in a heap of 12-byte units managed by its
// own sub-allocator, driven by RAR's range decoder.
#pragma once

#include <cstdint>
#include <memory>

namespace rar29 {

struct Input;

class Ppmd {
public:
    static constexpr uint32_t MAX_MODEL_MB = 128;  // the most any archiver asks for

    // Reads a PPMd block's header from the input (flags byte, model size,
    // escape byte) and starts the range decoder. Returns 0 on success, 1 for
    // damaged data, 2 when the model would be larger than max_mb (nothing is
    // allocated then; *model_mb says the size asked for).
    int start(Input& in, int& escape, uint32_t max_mb, uint32_t* model_mb);
    // The next byte, or -1 for damaged data.
    int decode(Input& in);
    // Forgets the model (a member that does not continue the previous one
    // starts without one); its memory is kept for the next of its size.
    void clear();
    void release();
    bool ready() const { return min_context_ != nullptr; }

private:
    struct State;
    struct Context;
    struct See {
        uint16_t summ;
        uint8_t shift, count;
        void init(int v) {
            shift = PERIOD_BITS - 4;
            summ = uint16_t(v << shift);
            count = 4;
        }
        uint32_t mean() {
            uint32_t r = uint32_t(summ >> shift);
            summ = uint16_t(summ - r);
            return r + (r == 0);
        }
        void update() {
            if (shift < PERIOD_BITS && --count == 0) {
                summ = uint16_t(summ + summ);
                count = uint8_t(3 << shift++);
            }
        }
    };
    static constexpr int PERIOD_BITS = 7;
    static constexpr int INDEXES = 38;

    // Heap and sub-allocator. Blocks are counted in 12-byte units; the
    // references stored inside the heap are 32-bit offsets from base_.
    std::unique_ptr<unsigned char[]> heap_;  // not cleared: the model reads only what it wrote
    unsigned char* base_ = nullptr;
    uint32_t size_ = 0;  // model bytes
    unsigned char *text_ = nullptr, *units_start_ = nullptr, *lo_unit_ = nullptr, *hi_unit_ = nullptr,
                  *heap_end_ = nullptr;
    uint32_t glue_count_ = 0;
    uint32_t free_list_[INDEXES] = {};
    uint8_t indx2units_[INDEXES] = {};
    uint8_t units2indx_[128] = {};

    // Model.
    Context *min_context_ = nullptr, *max_context_ = nullptr;
    State* found_state_ = nullptr;
    uint32_t num_masked_ = 0, init_esc_ = 0, order_fall_ = 0, max_order_ = 0;
    int32_t run_length_ = 0, init_rl_ = 0;
    uint8_t esc_count_ = 0, prev_success_ = 0, hi_bits_flag_ = 0;
    uint8_t char_mask_[256] = {};
    uint8_t ns2indx_[256] = {}, ns2bsindx_[256] = {}, hb2flag_[256] = {};
    See see_[25][16] = {}, dummy_see_ = {};
    uint16_t bin_summ_[128][64] = {};

    // Range decoder.
    uint32_t low_ = 0, code_ = 0, range_ = 0;
    uint32_t low_count_ = 0, high_count_ = 0, scale_ = 0;

    unsigned char* ptr(uint32_t ref) const { return base_ + ref; }
    uint32_t ref(const void* p) const { return uint32_t(static_cast<const unsigned char*>(p) - base_); }
    Context* context(uint32_t r) const { return reinterpret_cast<Context*>(base_ + r); }
    State* stats(const Context* c) const;
    Context* suffix(const Context* c) const;
    Context* successor(const State* s) const;

    void init_allocator();
    void insert_node(void* p, int indx);
    void* remove_node(int indx);
    void split_block(void* p, int old_indx, int new_indx);
    void glue_free_blocks();
    void* alloc_units_rare(int indx);
    void* alloc_units(int nu);
    void* alloc_context();
    void* expand_units(void* old, int old_nu);
    void* shrink_units(void* old, int old_nu, int new_nu);
    void free_units(void* p, int nu);

    void restart_model();
    void start_model(int max_order);
    void rescale(Context* c);
    Context* create_successors(bool skip, State* p1);
    void update_model();
    void clear_mask();
    bool decode_symbol1(Context* c);
    void decode_bin_symbol(Context* c);
    bool decode_symbol2(Context* c);
    void update1(Context* c, State* p);
    void update2(Context* c, State* p);
    See* make_esc_freq2(Context* c, int diff);

    void normalize(Input& in);
    void decode_range() {
        low_ += range_ * low_count_;
        range_ *= high_count_ - low_count_;
    }
    bool in_model(const void* p) const {
        return static_cast<const unsigned char*>(p) > text_ && static_cast<const unsigned char*>(p) <= heap_end_;
    }
};

}  // namespace rar29

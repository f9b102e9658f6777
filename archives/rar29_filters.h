// The filters of RAR version 29: transforms of a block of decoded data
// (x86 call addresses, Itanium branches, byte deltas, RGB images, audio)
// that the compressor sends as programs for a virtual machine. Real
// archivers send only a handful of fixed programs; each is recognised by the
// length and CRC-32 of its code and run as native code here. Any other
// program is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rar29 {

enum class FilterType : uint8_t { E8, E8E9, Itanium, Delta, Rgb, Audio };

// A filter waiting for its block to be decoded.
struct PendingFilter {
    FilterType type = FilterType::E8;
    bool live = false;
    bool next_window = false;      // its block starts after the window wraps: not in this pass
    uint32_t block_start = 0;      // window position
    uint32_t block_length = 0;
    uint32_t regs[7] = {};         // the program's start registers: 0, 1 parameters, 4 length
};

enum class FilterResult { Ok, Corrupt, Unsupported };

struct Filters {
    static constexpr uint32_t MAX_FILTERS = 8192;    // programs defined, and filters waiting
    static constexpr uint32_t MEMORY_SIZE = 0x40000;  // the machine's memory
    std::vector<FilterType> programs;    // every program defined so far, by number
    std::vector<uint32_t> last_lengths;  // the block length each program was last given
    uint32_t last_program = 0;
    std::vector<PendingFilter> pending;  // in the order they were sent
    std::vector<unsigned char> memory;   // made when the first filter runs

    // A member that does not continue the previous one forgets the programs;
    // every member forgets the filters still waiting.
    void reset(bool keep_programs);

    // Reads one filter entry: its first byte and the bytes that follow it.
    // write_pos and flush_pos are the window's, mask its size less one. On
    // failure `message` says why (named filter or damage).
    FilterResult add(uint32_t first_byte, const unsigned char* code, uint32_t size, uint32_t write_pos,
                     uint32_t flush_pos, uint32_t mask, char* message, size_t message_size);

    // Runs a filter over the `length` bytes at memory[0] (file_offset: bytes
    // of the member written before the block); gives back where its output
    // lies in memory and how long it is. False when its parameters are
    // impossible (damaged data).
    bool run(const PendingFilter& f, uint64_t file_offset, uint32_t* out_pos, uint32_t* out_size);
};

// Which standard program code of `size` bytes is; false when none.
bool identify_filter(const unsigned char* code, uint32_t size, FilterType* type);

}  // namespace rar29

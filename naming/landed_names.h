// The names taken in the folders a run moves files into (those each held
// when the run first moved a file there, and those the run filled), held
// as a filter of fixed size, letters in any case: a name it does not hold
// was not taken then, and a move to it is tried straight away (the move
// itself refuses a name taken since); a name it holds was taken, or shares
// its bits with names that were (about one name in a hundred after
// 200,000), and is looked at first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LandedNames {
public:
    void add(const std::string& path);
    bool may_hold(const std::string& path) const;
    void clear() { std::vector<uint64_t>().swap(bits_); }

    // 2^22 bits (512 KiB), taken at the first name added.
    static constexpr unsigned Bits = 22;

private:
    std::vector<uint64_t> bits_;
};

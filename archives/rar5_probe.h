// A quiet look at the headers of a RAR 5 archive for what libarchive does
// not tell: which members are encrypted, and whether the headers themselves
// are.
#pragma once

#include <cstdint>
#include <vector>

struct Rar5Encryption {
    bool is_rar5 = false;           // the file starts with the RAR 5 signature
    bool headers_encrypted = false;  // an archive encryption header: nothing is readable
    // One entry per file header, in archive order: true when the member's
    // data is encrypted. Ends early at damaged or unreadable headers.
    std::vector<bool> members;
};

// At most max_members file headers are looked at.
Rar5Encryption rar5_encryption(const char* path, uint32_t max_members);

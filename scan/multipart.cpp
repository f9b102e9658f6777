// The multipart joiner: numbered parts of one image, read one after the
// other into the image buffer and written out whole as NAME.smd.
#include "scan/multipart.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "run/messages.h"
#include "run/text_case.h"

// A part's size modulo this block tells a copier header from a trailer.
constexpr uint32_t PART_BLOCK = 1024;
constexpr uint32_t COPIER_HEADER = 512;
// The joined image never grows beyond this (the buffer then holds at most
// 16 MiB with its slack).
constexpr uint32_t MAX_JOINED_SIZE = 16u * 1024 * 1024 - IMAGE_BUFFER_SLACK;

// Appends one part, already open, to the image of *total bytes. False when
// the part cannot be taken whole (too big, no memory, unreadable): the join
// then ends, so no part is ever left out from the middle.
static bool append_part(FILE* part, uint64_t part_size, uint32_t* total, TuneBuffer& buffer) {
    if (part_size <= COPIER_HEADER) return true;  // adds nothing
    uint32_t rest = static_cast<uint32_t>(part_size % PART_BLOCK);
    uint64_t wanted = part_size - rest;
    if (*total > MAX_JOINED_SIZE || wanted > MAX_JOINED_SIZE - *total) return false;
    if (rest == COPIER_HEADER && fseek(part, COPIER_HEADER, SEEK_SET) != 0) return false;
    uint32_t add = static_cast<uint32_t>(wanted);
    if (!buffer.ensure(*total + add, true)) return false;
    size_t got = fread(buffer.heap_block + *total, 1, add, part);
    *total += static_cast<uint32_t>(got);
    return got == add;
}

uint32_t join_multipart(const char* name, uint32_t size, TuneBuffer& buffer) {
    bool letter_scheme;
    if (strstr(name, "A.078") || strstr(name, "a.078")) {
        if (fold_case(name[0]) != 's' || fold_case(name[1]) != 'f') return size;
        letter_scheme = true;
    } else if (strstr(name, ".1")) {
        letter_scheme = false;
    } else {
        return size;
    }

    std::string part_name = name;
    size_t counter = letter_scheme ? part_name.size() - 5 : part_name.size() - 1;
    uint32_t total = size;
    int parts = 0;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(part_name[counter]);
        if (c == 0xFF) break;  // the counter cannot go further
        part_name[counter] = static_cast<char>(c + 1);
        FILE* part = open_file(part_name, "rb");
        if (!part) break;
        if (parts++ == 0) report_message("Scanning Multipart file %s\n", part_name.c_str());
        uint64_t part_size = 0;
        if (!file_size(part_name, &part_size)) part_size = 0;
        // Straight to the console: this line is neither quietened nor logged.
        printf("len: %llu\n", static_cast<unsigned long long>(part_size));
        bool whole = append_part(part, part_size, &total, buffer);
        fclose(part);
        if (!whole) break;
    }
    if (parts == 0) return size;

    std::string out = name;
    size_t dot = out.find_last_of('.');
    if (letter_scheme)
        out.resize(dot - 1);
    else if (dot != std::string::npos)
        out.resize(dot);
    out += ".smd";
    // Made only where no file of that name is (nor a link): an earlier join
    // or a whole copy kept beside the parts is never overwritten, least of
    // all by a join of damaged parts. The join is identified all the same.
    if (FILE* f = open_file(out, "wbx")) {
        fwrite(buffer.heap_block, 1, total, f);
        fclose(f);
    }
    return total;
}

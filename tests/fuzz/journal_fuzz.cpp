// Fuzz target: any bytes read as the journal of moves PSIDJournal.tsv.
// Every line read is one the writer could have written (it is written
// again the same way and reads back the same), and a fault is told exactly
// when a line was not read.
#include <cstdint>
#include <string>

#include "naming/header_rewrite.h"
#include "naming/move_journal.h"

static bool same(const JournalLine& a, const JournalLine& b) {
    return a.run == b.run && a.time == b.time && a.crc == b.crc && a.old_path == b.old_path &&
           a.new_path == b.new_path && a.what == b.what && a.size == b.size && a.checksum == b.checksum &&
           a.sealed == b.sealed;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    JournalCheck check = check_journal_bytes(bytes);
    if (check.fault.empty() != (check.bad_lines == 0)) __builtin_trap();
    long last_run = 0;
    std::string again;
    for (const JournalLine& line : check.lines) {
        if (line.run < last_run) __builtin_trap();
        last_run = line.run;
        JournalLine back;
        const std::string text = journal_line_text(line);
        if (!parse_journal_line(text, back) || !same(line, back)) __builtin_trap();
        // A rewrite's fields read back are the ones it was written with.
        HeaderRewrite rewrite;
        if (parse_rewrite_what(line.what, &rewrite, nullptr) && rewrite_what(rewrite) != line.what) __builtin_trap();
        again += text + "\n";
    }
    // What was read, written again, reads whole and the same.
    JournalCheck reread = check_journal_bytes(again);
    if (!reread.fault.empty() || reread.lines.size() != check.lines.size()) __builtin_trap();
    return 0;
}

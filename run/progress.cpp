// The progress line on standard error.
#include "run/progress.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "run/run_options.h"

namespace {
// Time between two drawings: often enough to look alive, rarely enough to
// cost nothing.
constexpr int64_t RedrawMilliseconds = 200;

int Shown = -1;         // -1 not decided yet, 0 not shown in this run, 1 shown
int64_t NextDrawing = 0;
size_t DrawnLength = 0;  // of the text now on the terminal, 0 when none
}  // namespace

void show_progress(long folders, long files, long tunes) {
    if (Shown < 0) Shown = !Options.quiet && is_terminal(stderr) ? 1 : 0;
    if (!Shown) return;
    int64_t now = monotonic_milliseconds();
    if (now < NextDrawing) return;
    NextDrawing = now + RedrawMilliseconds;
    char text[160];
    int n = snprintf(text, sizeof text, "%ld folders, %ld files done, %ld tunes found", folders, files,
                     tunes);
    if (n <= 0) return;
    size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    // A shorter text than the last one drawn blanks the rest of it.
    std::string line = "\r" + std::string(text, length);
    if (DrawnLength > length) line += std::string(DrawnLength - length, ' ') + "\r" + std::string(text, length);
    write_text(stderr, line);
    fflush(stderr);
    DrawnLength = length;
}

void clear_progress(FILE* stream) {
    if (DrawnLength == 0) return;
    static const bool OutputOnTerminal = is_terminal(stdout);
    if (stream == stdout && !OutputOnTerminal) return;
    std::string blank = "\r" + std::string(DrawnLength, ' ') + "\r";
    write_text(stderr, blank);
    fflush(stderr);
    DrawnLength = 0;
    NextDrawing = 0;
}

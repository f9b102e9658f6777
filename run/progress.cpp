// The progress line on standard error.
#include "run/progress.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "run/run_options.h"
#include "run/texts.h"

namespace {
// Time between two drawings: often enough to look alive, rarely enough to
// cost nothing.
constexpr int64_t RedrawMilliseconds = 200;

int Shown = -1;         // -1 not decided yet, 0 not shown in this run, 1 shown
bool Titled = false;    // the counts are in the console title
long Counts[3] = {0, 0, 0};  // of the last call: folders, files, tunes
int64_t NextDrawing = 0;
size_t DrawnLength = 0;  // of the text now on the terminal, 0 when none

std::string counts_text() {
    char text[160];
    snprintf(text, sizeof text, "%ld folders, %ld files done, %ld tunes found", Counts[0], Counts[1], Counts[2]);
    return text;
}
}  // namespace

void show_progress(long folders, long files, long tunes) {
    // The console title shows the counts too, also when the line is not
    // drawn (standard error to a file).
    if (Options.quiet) return;
    Counts[0] = folders, Counts[1] = files, Counts[2] = tunes;
    if (Shown < 0) Shown = is_terminal(stderr) ? 1 : 0;
    int64_t now = monotonic_milliseconds();
    if (now < NextDrawing) return;
    NextDrawing = now + RedrawMilliseconds;
    const std::string text = counts_text();
    const size_t length = text.size();
    set_console_title(std::string(ProgramName) + " - " + text);
    Titled = true;
    if (!Shown) return;
    // A shorter text than the last one drawn blanks the rest of it.
    std::string line = "\r" + text;
    if (DrawnLength > length) line += std::string(DrawnLength - length, ' ') + "\r" + text;
    write_text(stderr, line);
    fflush(stderr);
    DrawnLength = length;
}

void clear_progress(FILE* stream) {
    // At the end of the walk the title keeps the last counts, marked done.
    if (!stream && Titled) {
        set_console_title(std::string(ProgramName) + " - " + counts_text() + ", done");
        Titled = false;
    }
    if (DrawnLength == 0) return;
    static const bool OutputOnTerminal = is_terminal(stdout);
    if (stream == stdout && !OutputOnTerminal) return;
    std::string blank = "\r" + std::string(DrawnLength, ' ') + "\r";
    write_text(stderr, blank);
    fflush(stderr);
    DrawnLength = 0;
    NextDrawing = 0;
}

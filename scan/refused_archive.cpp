// The messages of an archive left alone in the rename modes.
#include "run/messages.h"
#include "scan/archive_members.h"
#include "scan/identify.h"

void report_refused_archive(int count, const char* name, bool emulator_distribution) {
    if (in_reading_mode()) return;
    if (emulator_distribution && count >= 1) report_problem("Please don't rename emulator distros ... skipping %s\n", name);
    if (count > 1) report_problem("Multiple ROMS found in %s ... skipping\n", name);
}

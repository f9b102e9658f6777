// Stub: archive refusals land with the ZIP reader.
#include "scan/archive_members.h"

void report_refused_archive(int, const char*, bool) {}

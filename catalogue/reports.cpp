// Stub: the reports land with the filing work.
#include "catalogue/reports.h"

void write_missing_report() {}
void write_have_reports() {}

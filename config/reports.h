// Have, missing and duplicate reports written after a filing run.
#pragma once

#include "catalogue/collection_state.h"
#include "catalogue/run_copies.h"

void write_missing_report();
// The have list, the state file (the run's filing record emptied once it
// is saved) and, after a filing run, the duplicates lists from the run's
// copies.
void write_have_reports(const RunCopies& copies, FilingRecord& record);

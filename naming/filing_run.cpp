// The filing run in place.
#include "naming/filing_run.h"

namespace {
// Process-wide on purpose: the naming layer's entry points are called from
// the walk's actions, the unpacking and undo, which reach the run's filing
// state through this one pointer the driver sets; the spare one serves
// code run outside a run.
FilingRun Spare;
FilingRun* InPlace = &Spare;
}  // namespace

FilingRun& filing_run() { return *InPlace; }

FilingRunInPlace::FilingRunInPlace(FilingRun& run) : before_(InPlace) { InPlace = &run; }
FilingRunInPlace::~FilingRunInPlace() { InPlace = before_; }

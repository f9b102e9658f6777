// The run's outcome and the one in place.
#include "run/run_outcome.h"

void RunOutcome::fail(const std::string& reason) {
    if (!failed_) reason_ = reason;
    failed_ = true;
}

namespace {
// Process-wide on purpose: every layer's failure reaches the run's outcome
// through this one pointer, which the driver sets for the run; the spare
// one holds what is found outside a run.
RunOutcome Spare;
RunOutcome* InPlace = &Spare;
}  // namespace

RunOutcome& run_outcome() { return *InPlace; }

RunOutcomeInPlace::RunOutcomeInPlace(RunOutcome& outcome) : before_(InPlace) { InPlace = &outcome; }
RunOutcomeInPlace::~RunOutcomeInPlace() { InPlace = before_; }

void reset_spare_outcome() { Spare = RunOutcome(); }

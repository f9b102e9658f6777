// What a run came to: it did its job, or it could not, with the first
// reason found. The driver makes the run's outcome, puts it in place for the
// run and turns it into the exit status; every layer that finds the run
// could not do its whole job says so here.
#pragma once

#include <string>

class RunOutcome {
public:
    // The run could not do its whole job; the first reason given is kept.
    void fail(const std::string& reason);
    bool failed() const { return failed_; }
    const std::string& first_reason() const { return reason_; }

private:
    bool failed_ = false;
    std::string reason_;
};

// The outcome of the run in progress. Outside a run (tests of one layer)
// it is a spare one that reset_run_state() empties.
RunOutcome& run_outcome();

// Puts an outcome in place for as long as it lives, the one before back
// after.
class RunOutcomeInPlace {
public:
    explicit RunOutcomeInPlace(RunOutcome& outcome);
    ~RunOutcomeInPlace();
    RunOutcomeInPlace(const RunOutcomeInPlace&) = delete;
    RunOutcomeInPlace& operator=(const RunOutcomeInPlace&) = delete;

private:
    RunOutcome* before_;
};

// The spare outcome emptied (with the rest of the run state).
void reset_spare_outcome();

// What the run does with every tune its walk hands on, chosen from the mode
// above the walk: count it, file it (rename, move, collect, list, preview)
// and log it (scan).
#pragma once

#include "run/tune_buffer.h"
#include "scan/tune.h"

class RunReport;

class TuneAction : public TuneHandler {
public:
    // buffer: the one the walk's readers fill, where a plain file's numbered
    // parts are joined in the reading modes. report: the run's report, when
    // it keeps one.
    TuneAction(TuneBuffer& buffer, RunReport* report = nullptr) : buffer_(buffer), report_(report) {}
    void take(Tune& tune) override;
    void not_taken(const Tune& tune, bool damaged, const char* why) override;
    void taken_out_of(const char* name) override;

private:
    TuneBuffer& buffer_;
    RunReport* report_;
};

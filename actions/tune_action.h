// What the run does with every tune its walk hands on, chosen from the mode
// above the walk: count it, file it (rename, move, collect, list, preview)
// and log it (scan).
#pragma once

#include "run/tune_buffer.h"
#include "scan/tune.h"

class TuneAction : public TuneHandler {
public:
    // buffer: the one the walk's readers fill, where a plain file's numbered
    // parts are joined in the reading modes.
    explicit TuneAction(TuneBuffer& buffer) : buffer_(buffer) {}
    void take(Tune& tune) override;
    void taken_out_of(const char* name) override;

private:
    TuneBuffer& buffer_;
};

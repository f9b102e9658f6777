// What the run does with every tune its walk hands on, chosen from the mode
// above the walk: count it, file it (rename, move, collect, list, preview)
// and log it (scan).
#pragma once

#include "scan/tune.h"

class TuneAction : public TuneHandler {
public:
    void take(Tune& tune) override;
};

// The switches of the run.
#include "run/run_options.h"

RunOptions Options;

// The walk of a collection in the scan, list and filing modes: what is done
// with each folder and file the walk finds.
#pragma once

#include "platform/platform.h"
#include "run/tune_buffer.h"
#include "scan/tune.h"

// Walks the current folder (and its sub-folders in the modes that ask for
// them): folders with a noscan marker are left out, the second walk looks
// only at parked names, archives go to their reader and tune files are
// read into `buffer`, every tune handed to `action`; counts and progress
// kept on the way; every file of the first walk, and every folder it could
// not read, told to `report` when the run keeps one.
class RunReport;
void walk_collection(TuneBuffer& buffer, TuneHandler& action, RunReport* report = nullptr);

// Whether the current folder holds a noscan marker.
bool has_noscan_marker();
// Whether the folder listed holds one; the listing is rewound after.
bool listing_has_noscan_marker(FolderListing& listing);

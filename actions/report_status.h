// The status a run's report gives each file or member: one function of the
// facts the run found about it.
#pragma once

// What the run's reading found, before the catalogue is asked.
enum class ReadOutcome {
    Tune,     // a tune: its CRC was taken
    NoTune,   // read, but no tune (a size no tune has, or not in the format)
    Damaged,  // could not be read: damaged, cut short, unsupported, unreadable
    Refused,  // not taken: a link, a pack of several tunes, an archive of no tunes ...
};

struct TuneFacts {
    ReadOutcome read = ReadOutcome::Tune;
    bool known = false;      // the catalogue has an entry of its CRC
    bool duplicate = false;  // a copy the run counted as a duplicate
    // The tune's header is older than the catalogue's release has it. Not
    // told by the catalogue yet: always false until it is.
    bool outdated = false;
};

enum class ReportStatus { Known, Unknown, Duplicate, Outdated, Damaged, Refused };

ReportStatus report_status(const TuneFacts& facts);

// The word of a status in the report ("known", "unknown", ...).
const char* report_status_word(ReportStatus status);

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
    // Against the catalogue's release (Tune::status): an outdated header of
    // its tune, an old rip of a tune (held as the tune it has become), a
    // tune HVSC withdrew. None of them with no release in use.
    bool outdated = false;
    bool old_rip = false;
    bool withdrawn = false;
};

enum class ReportStatus { Known, Unknown, Duplicate, Outdated, OldRip, Withdrawn, Damaged, Refused };

// A withdrawn tune the catalogue does not know is withdrawn, not unknown;
// a duplicate is a duplicate whatever its version.
ReportStatus report_status(const TuneFacts& facts);

// The version of a tune where its status word does not tell it (a
// duplicate, or the rare known withdrawn or unknown older version), as the
// line's note: "outdated header", "old rip" or "withdrawn"; null where the
// word tells it or the tune is current.
const char* report_version_note(const TuneFacts& facts);

// The word of a status in the report ("known", "unknown", ...).
const char* report_status_word(ReportStatus status);

// A tune against the catalogue's release: the status identify_tune gave
// it, a record of the history inflated only for an older version.
#include "actions/version_check.h"

#include "catalogue/catalogue.h"
#include "catalogue/file_digest.h"
#include "catalogue/tune_status.h"

int run_release_number() { return catalogue_release_position() >= 0 ? catalogue_release() : 0; }

int last_release_of(int64_t file) {
    if (file < 0) return 0;
    const ReleaseHistory& history = release_history();
    for (int at = history.release_count() - 1; at >= 0; at--)
        if (history.holds(static_cast<uint32_t>(file), at)) return history.release_number(at);
    return 0;
}

TuneVersion check_tune_version(const Tune& tune) {
    TuneVersion out;
    out.verdict = tune.status;
    const HistoryStatus status = tune.status.status;
    if (status == HistoryStatus::Current || status == HistoryStatus::Unknown) return out;
    // identify_tune leaves the details out where no list needs them.
    out.verdict = tune_status(tune.bytes, tune.size, tune.crc, true);
    if (out.verdict.current >= 0 && out.verdict.status != HistoryStatus::Withdrawn)
        out.release_file = release_history().file(static_cast<uint32_t>(out.verdict.current));
    return out;
}

FiledVersion filed_version_of(const Tune& tune) {
    FiledVersion out;
    const HistoryVerdict& v = tune.status;
    const bool old_rip = v.status == HistoryStatus::OldRip;
    if ((v.status != HistoryStatus::OutdatedHeader && !old_rip) || v.file < 0 || v.current < 0 || !tune.bytes)
        return out;
    const ReleaseHistory& history = release_history();
    if (history.find_digest(file_digest(tune.bytes, tune.size)) != v.file) return out;
    // A tune the catalogue knows by its own CRC is that entry (as every
    // count of the run has it); one it knows only by its current version's
    // is that one.
    out.entry = tune.entry >= 0 ? tune.entry
                                : find_entry_by_crc_from(history.crc_of(static_cast<uint32_t>(v.current)), 0);
    if (out.entry < 0) return out;
    out.mark = version_mark(old_rip, last_release_of(v.file));
    return out;
}

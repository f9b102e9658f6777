// A tune against the run's release: decided on the history's fixed arrays
// and the record of the release's file, the digest computed last.
#include "actions/version_check.h"

#include <cstring>
#include <string>

#include "catalogue/catalogue.h"

namespace {

const ReleaseHistory* TestHistory = nullptr;

const ReleaseHistory& builtin() {
    static const ReleaseHistory history;
    return history;
}

// Bytes 0 to the data offset, as the history keeps a header.
std::string header_of(const Tune& tune) {
    if (!tune.bytes || tune.size < 8) return std::string();
    size_t data_at = tune.bytes[7] == 0x76 ? 119 : 125;
    if (tune.size < data_at) return std::string();
    return std::string(reinterpret_cast<const char*>(tune.bytes), data_at);
}

}  // namespace

const ReleaseHistory& run_history() { return TestHistory ? *TestHistory : builtin(); }

int run_release_position() { return run_history().release_count() - 1; }

int run_release_number() {
    const int at = run_release_position();
    return at >= 0 ? run_history().release_number(at) : 0;
}

void use_history(const ReleaseHistory* history) { TestHistory = history; }

int last_release_of(const HistoryFile& file) {
    const int last = file.last_release();
    return last >= 0 ? run_history().release_number(last) : 0;
}

TuneVersion check_tune_version(const Tune& tune) {
    TuneVersion out;
    const ReleaseHistory& history = run_history();
    const int position = run_release_position();
    if (position < 0 || !tune.bytes) return out;
    const std::vector<uint32_t> same_tune = history.find_crc(tune.crc);
    if (same_tune.empty()) return out;  // no version of it was ever in HVSC
    const std::string header = header_of(tune);
    // The release's file of the same size and header is the file itself:
    // the tune CRC tells the rest.
    for (uint32_t i : same_tune) {
        HistoryFile f = history.file(i);
        if (!f.in_release(position) || f.size != tune.size || header.empty() || f.header != header) continue;
        out.verdict.status = HistoryStatus::Current;
        out.verdict.file = out.verdict.current = i;
        out.release_file = std::move(f);
        return out;
    }
    out.digest_taken = true;
    out.verdict = history.classify(tune.crc, file_digest(tune.bytes, tune.size), position,
                                   header.empty() ? nullptr : &header);
    if (out.verdict.current >= 0) out.release_file = history.file(static_cast<uint32_t>(out.verdict.current));
    return out;
}

FiledVersion filed_version_of(const Tune& tune) {
    FiledVersion out;
    const TuneVersion version = check_tune_version(tune);
    const HistoryVerdict& v = version.verdict;
    const bool old_rip = v.status == HistoryStatus::OldRip;
    if ((v.status != HistoryStatus::OutdatedHeader && !old_rip) || v.file < 0 || v.current < 0) return out;
    // A tune the catalogue knows by its own CRC is that entry (as every
    // count of the run has it); one it knows only by its current version's
    // is that one.
    out.entry = tune.entry >= 0 ? tune.entry : find_entry_by_crc_from(version.release_file.crc, 0);
    if (out.entry < 0) return out;
    out.mark = version_mark(old_rip, last_release_of(run_history().file(static_cast<uint32_t>(v.file))));
    return out;
}

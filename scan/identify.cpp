// Identification of one candidate: size gate, multipart join, format test,
// tune CRC and catalogue entry.
#include "scan/identify.h"

#include "catalogue/catalogue.h"
#include "catalogue/tune_status.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_mode.h"
#include "run/run_options.h"
#include "run/texts.h"
#include "scan/multipart.h"
#include "scan/tune_crc.h"
#include "scan/walked_path.h"

bool in_reading_mode() { return reads_every_tune(Options.mode, Options.preview); }

// A file that is not taken is named by its path from the start folder.
static TuneVerdict refuse_size(const Tune& tune) {
    report_problem("Unrecognized image size in %s\n", walked_path(tune.path).c_str());
    return TuneVerdict::Refused;
}

TuneVerdict identify_tune(Tune& tune, TuneBuffer* join_parts) {
    if (tune.size < MIN_IMAGE_SIZE || tune.size > MAX_IMAGE_SIZE) return refuse_size(tune);
    if (!tune.bytes) return TuneVerdict::Unread;
    if (join_parts && !tune.archive && has_extension(MULTIPART_EXTENSIONS, tune.path)) {
        tune.size = join_multipart(tune.path, tune.size, *join_parts);
        tune.bytes = join_parts->heap_block;  // the join may have moved the block
    }
    if (!has_tune_magic(tune.bytes, tune.size)) {
        report_problem("NOT in %s Format --> %s\n", SystemTitle, walked_path(tune.path).c_str());
        return TuneVerdict::Foreign;
    }
    // The header tells how small its tune can be.
    if (tune.size < tune_smallest_size(tune.bytes)) return refuse_size(tune);
    tune.crc = tune_crc(tune.bytes, tune.size);
    tune.entry = find_entry_by_crc_from(tune.crc, 0);
    // Its details (the fields that differ, the update and why) are told by
    // a deep scan and the list of outdated files alone.
    const bool details = Options.deep || (writes_lists(Options.mode) && !Options.preview);
    tune.status = tune_status(tune.bytes, tune.size, tune.crc, details);
    // An old rip is held as the tune it has become.
    if (tune.entry < 0 && tune.status.status == HistoryStatus::OldRip && tune.status.current >= 0)
        tune.entry = find_entry_by_crc_from(release_history().crc_of(static_cast<uint32_t>(tune.status.current)), 0);
    return TuneVerdict::Tune;
}

// The report's status of a file or member, from what the run found.
#include "actions/report_status.h"

ReportStatus report_status(const TuneFacts& facts) {
    switch (facts.read) {
    case ReadOutcome::Damaged: return ReportStatus::Damaged;
    case ReadOutcome::Refused:
    case ReadOutcome::NoTune: return ReportStatus::Refused;
    case ReadOutcome::Tune: break;
    }
    if (!facts.known) return ReportStatus::Unknown;
    // A duplicate is counted as one whatever its header says.
    if (facts.duplicate) return ReportStatus::Duplicate;
    if (facts.outdated) return ReportStatus::Outdated;
    return ReportStatus::Known;
}

const char* report_status_word(ReportStatus status) {
    switch (status) {
    case ReportStatus::Known: return "known";
    case ReportStatus::Unknown: return "unknown";
    case ReportStatus::Duplicate: return "duplicate";
    case ReportStatus::Outdated: return "outdated";
    case ReportStatus::Damaged: return "damaged";
    case ReportStatus::Refused: return "refused";
    }
    return "";
}

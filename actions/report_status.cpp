// The report's status of a file or member, from what the run found.
#include "actions/report_status.h"

ReportStatus report_status(const TuneFacts& facts) {
    switch (facts.read) {
    case ReadOutcome::Damaged: return ReportStatus::Damaged;
    case ReadOutcome::Refused:
    case ReadOutcome::NoTune: return ReportStatus::Refused;
    case ReadOutcome::Tune: break;
    }
    if (!facts.known) return facts.withdrawn ? ReportStatus::Withdrawn : ReportStatus::Unknown;
    // A duplicate is counted as one whatever its header says.
    if (facts.duplicate) return ReportStatus::Duplicate;
    if (facts.outdated) return ReportStatus::Outdated;
    if (facts.old_rip) return ReportStatus::OldRip;
    return ReportStatus::Known;
}

const char* report_version_note(const TuneFacts& facts) {
    const ReportStatus status = report_status(facts);
    if (status != ReportStatus::Duplicate && status != ReportStatus::Known && status != ReportStatus::Unknown)
        return nullptr;
    if (facts.outdated) return "outdated header";
    if (facts.old_rip) return "old rip";
    if (facts.withdrawn && facts.known) return "withdrawn";
    return nullptr;
}

const char* report_status_word(ReportStatus status) {
    switch (status) {
    case ReportStatus::Known: return "known";
    case ReportStatus::Unknown: return "unknown";
    case ReportStatus::Duplicate: return "duplicate";
    case ReportStatus::Outdated: return "outdated";
    case ReportStatus::OldRip: return "old rip";
    case ReportStatus::Withdrawn: return "withdrawn";
    case ReportStatus::Damaged: return "damaged";
    case ReportStatus::Refused: return "refused";
    }
    return "";
}

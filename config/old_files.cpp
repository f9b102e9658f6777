// PSIDOld.txt: the outdated files of a run, with what to do about each.
#include "config/old_files.h"

#include <cstdio>
#include <vector>

#include "catalogue/status_text.h"
#include "catalogue/tune_status.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/texts.h"

namespace {

// The lines of each file, made when it is noted (the history's records are
// at hand then), and the counts of the first line.
struct OldFile {
    std::string path, text;
};
struct OldFiles {
    std::vector<OldFile> files;
    long outdated = 0, old_rips = 0, withdrawn = 0;
};
OldFiles Old;

}  // namespace

void clear_old_files() { Old = OldFiles(); }

void moved_old_file(const std::string& from, const std::string& to) {
    for (OldFile& f : Old.files)
        if (f.path == from) f.path = to;
}

void note_old_file(const std::string& path, const std::string& name, const HistoryVerdict& v,
                   const std::string& header) {
    int position = catalogue_release_position();
    if (position < 0) return;
    const ReleaseHistory& h = release_history();
    const int release = h.release_number(position);
    const std::string in_release = " in HVSC release " + std::to_string(release);
    std::string is = name.empty() ? std::string() : name + ", ";
    std::string lines;
    switch (v.status) {
    case HistoryStatus::OutdatedHeader:
    case HistoryStatus::OldRip: {
        HistoryFile now = h.file(static_cast<uint32_t>(v.current));
        bool header_only = v.status == HistoryStatus::OutdatedHeader;
        (header_only ? Old.outdated : Old.old_rips)++;
        lines += "  is:     " + is + status_word(v.status);
        if (header_only)
            lines += " (" + header_field_names(v.fields) + ")\n";
        else
            lines += ", replaced in " + update_words(v.update_first, v.update_last) +
                     (v.reason.empty() ? std::string() : " (" + v.reason + ")") + "\n";
        std::string truth = header_truth(header, now.header, release);
        if (!truth.empty()) lines += "  header: " + truth + "\n";
        char crc[16];
        snprintf(crc, sizeof crc, "%08x", now.crc);
        lines += "  now:    " + now.path_in(position) + in_release + " (CRC " + crc + ")\n";
        if (header_only)
            lines += "  to do:  update (the release's header laid over this file gives the release's file)\n";
        else
            lines += "  to do:  fetch " + now.path_in(position) + " of HVSC release " + std::to_string(release) +
                     " in its place\n";
        break;
    }
    case HistoryStatus::Withdrawn: {
        Old.withdrawn++;
        lines += "  is:     " + is + "withdrawn in " + update_words(v.update_first, v.update_last) +
                 (v.reason.empty() ? std::string() : " (" + v.reason + ")") + "\n";
        if (v.file >= 0) {
            HistoryFile was = h.file(static_cast<uint32_t>(v.file));
            int last = was.last_release();
            if (last >= 0)
                lines += "  was:    " + was.path_in(last) + " in HVSC release " +
                         std::to_string(h.release_number(last)) + "\n";
        }
        lines += "  to do:  fetch what HVSC release " + std::to_string(release) +
                 " holds in its place, if anything (see why it was withdrawn)\n";
        break;
    }
    case HistoryStatus::Current:
    case HistoryStatus::Unknown: return;
    }
    Old.files.push_back(OldFile{path, lines + "\n"});
}

void write_old_files_list() {
    int position = catalogue_release_position();
    if (position < 0) return;
    const int release = release_history().release_number(position);
    const long files = Old.outdated + Old.old_rips + Old.withdrawn;
    char header[256];
    if (files == 0)
        snprintf(header, sizeof header, "No file is an older version of a tune of HVSC release %d (%s)\n", release,
                 ProgramVersion);
    else
        snprintf(header, sizeof header,
                 "%ld %s of HVSC release %d: %ld outdated %s, %ld old %s, %ld withdrawn (%s)\n", files,
                 files == 1 ? "file is an older version of a tune" : "files are older versions of tunes", release,
                 Old.outdated,
                 Old.outdated == 1 ? "header" : "headers", Old.old_rips, Old.old_rips == 1 ? "rip" : "rips",
                 Old.withdrawn, ProgramVersion);
    report_message("%s", header);
    OutputFile list;
    if (!list.open(start_folder, std::string(OldListName) + ".txt", true)) return;
    // Several lines a file: written in large blocks.
    static char block[1 << 16];
    setvbuf(list.file, block, _IOFBF, sizeof block);
    fprintf(list.file, " %s\n", header);
    for (const OldFile& f : Old.files) {
        fprintf(list.file, "%s\n", escaped_path(f.path).c_str());
        fputs(f.text.c_str(), list.file);
    }
    list.commit();
}

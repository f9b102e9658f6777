// PSIDOld.txt: the outdated files of a run, with what to do about each.
#include "config/old_files.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "catalogue/status_text.h"
#include "catalogue/tune_status.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/texts.h"

namespace {

// The lines of each file are made when it is noted (the history's records
// are at hand then) and kept in a scratch file until the list is written, so
// that a collection of older versions costs memory by its paths alone; they
// stay in memory only when no scratch file can be made. A file moved by the
// run's second walk is found again by its path.
struct OldFile {
    std::string path;
    size_t length = 0;  // of its lines in the scratch file
    std::string text;   // its lines, when there is no scratch file
};
struct OldFiles {
    std::vector<OldFile> files;
    std::unordered_map<std::string, size_t> by_path;
    FILE* scratch = nullptr;
    bool scratch_tried = false;
    bool lost = false;  // lines that could be neither kept nor read back
    long outdated = 0, old_rips = 0, withdrawn = 0;
};
OldFiles Old;

void keep_lines(OldFile& f, const std::string& lines) {
    if (!Old.scratch_tried) {
        Old.scratch_tried = true;
        Old.scratch = open_scratch_file();
    }
    if (Old.scratch && fwrite(lines.data(), 1, lines.size(), Old.scratch) == lines.size()) {
        f.length = lines.size();
        return;
    }
    if (Old.scratch) {
        // The scratch file failed part way: the lines kept in it so far are
        // taken back into memory, and every later file's lines stay there.
        bool read_back = fflush(Old.scratch) == 0 && fseek(Old.scratch, 0, SEEK_SET) == 0;
        for (OldFile& kept : Old.files) {
            if (kept.length == 0) continue;
            kept.text.resize(kept.length);
            read_back = read_back && fread(&kept.text[0], 1, kept.length, Old.scratch) == kept.length;
            kept.length = 0;
        }
        if (!read_back) Old.lost = true;
        fclose(Old.scratch);
        Old.scratch = nullptr;
    }
    f.text = lines;
}

}  // namespace

void clear_old_files() {
    if (Old.scratch) fclose(Old.scratch);
    Old = OldFiles();
}

void moved_old_file(const std::string& from, const std::string& to) {
    auto at = Old.by_path.find(from);
    if (at == Old.by_path.end()) return;
    const size_t index = at->second;
    Old.by_path.erase(at);
    Old.files[index].path = to;
    Old.by_path[to] = index;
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
    OldFile f;
    f.path = path;
    keep_lines(f, lines + "\n");
    Old.by_path[path] = Old.files.size();
    Old.files.push_back(std::move(f));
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
    if (Old.lost) {
        report_problem("Cannot keep the lines of %s: the scratch file failed, the list is not written\n",
                       (std::string(OldListName) + ".txt").c_str());
        return;
    }
    OutputFile list;
    if (!list.open(start_folder, std::string(OldListName) + ".txt", true)) return;
    // Several lines a file: written in large blocks.
    static char block[1 << 16];
    setvbuf(list.file, block, _IOFBF, sizeof block);
    fprintf(list.file, " %s\n", header);
    bool from_scratch = Old.scratch && fflush(Old.scratch) == 0 && fseek(Old.scratch, 0, SEEK_SET) == 0;
    std::string lines;
    for (const OldFile& f : Old.files) {
        fprintf(list.file, "%s\n", escaped_path(f.path).c_str());
        if (f.length == 0) {
            fputs(f.text.c_str(), list.file);
            continue;
        }
        lines.resize(f.length);
        if (!from_scratch || fread(&lines[0], 1, f.length, Old.scratch) != f.length) {
            report_problem("Cannot read back the lines of %s: it is not written\n",
                           (std::string(OldListName) + ".txt").c_str());
            return;
        }
        fputs(lines.c_str(), list.file);
    }
    list.commit();
}

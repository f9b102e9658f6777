// PSIDOld.txt: the outdated files of a run, with what to do about each.
#include "config/old_files.h"

#include <cstdint>
#include <cstdio>
#include <map>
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

// The lines of each file, made when it is noted (the history's records are
// at hand then), and the counts of the first line. A run may meet hundreds
// of thousands of old files: their records go to a scratch file as they
// are noted, each its path's and its text's lengths (4 bytes each, in the
// machine's order) then both, and are read back in that order for the list;
// held in memory only where no scratch file can be made. A file moved by
// the second walk is a move from one path to another, noted with the count
// of files noted before it: it renames only those.
struct OldFile {
    std::string path, text;
};
struct Move {
    long before;  // files noted before the move
    long order;   // moves before it
    std::string to;
};
struct OldFiles {
    FILE* scratch = nullptr;
    long in_scratch = 0;         // whole records written to it
    bool no_scratch = false;     // none could be made or written: held below
    std::vector<OldFile> files;  // held in memory
    long noted = 0, moved = 0;
    std::map<std::string, std::vector<Move>> moves;  // by the path moved from
    long outdated = 0, old_rips = 0, withdrawn = 0;
};
OldFiles Old;

void keep(const std::string& path, const std::string& text) {
    Old.noted++;
    if (!Old.scratch && !Old.no_scratch) {
        // Written in large blocks, as the list is.
        static char block[1 << 16];
        if ((Old.scratch = open_scratch_file()))
            setvbuf(Old.scratch, block, _IOFBF, sizeof block);
        else
            Old.no_scratch = true;
    }
    if (Old.scratch) {
        const uint32_t lengths[2] = {static_cast<uint32_t>(path.size()), static_cast<uint32_t>(text.size())};
        if (fwrite(lengths, sizeof lengths, 1, Old.scratch) == 1 && fwrite(path.data(), 1, path.size(), Old.scratch) == path.size() &&
            fwrite(text.data(), 1, text.size(), Old.scratch) == text.size()) {
            Old.in_scratch++;
            return;
        }
        // The whole records written are read back, this one and the rest held.
        Old.no_scratch = true;
    }
    Old.files.push_back(OldFile{path, text});
}

// The path of the file noted `number`-th (from 0), as the moves after it
// left it, each in its turn.
std::string moved_path(std::string path, long number) {
    long last = -1;  // the order of the last move taken
    for (;;) {
        auto it = Old.moves.find(path);
        if (it == Old.moves.end()) return path;
        const Move* next = nullptr;
        for (const Move& m : it->second)
            if (m.before > number && m.order > last) {
                next = &m;
                break;
            }
        if (!next) return path;
        last = next->order;
        path = next->to;
    }
}

}  // namespace

void clear_old_files() {
    if (Old.scratch) fclose(Old.scratch);
    Old = OldFiles();
}

void moved_old_file(const std::string& from, const std::string& to) {
    if (from != to) Old.moves[from].push_back(Move{Old.noted, Old.moved++, to});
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
    keep(path, lines + "\n");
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
    long number = 0;
    auto put = [&](const std::string& path, const std::string& text) {
        fprintf(list.file, "%s\n", escaped_path(moved_path(path, number++)).c_str());
        fputs(text.c_str(), list.file);
    };
    if (Old.scratch) {
        fflush(Old.scratch);
        rewind(Old.scratch);
        std::string path, text;
        for (long i = 0; i < Old.in_scratch; i++) {
            uint32_t lengths[2];
            bool read = fread(lengths, sizeof lengths, 1, Old.scratch) == 1;
            if (read) {
                path.resize(lengths[0]);
                text.resize(lengths[1]);
                read = fread(&path[0], 1, path.size(), Old.scratch) == path.size() &&
                       fread(&text[0], 1, text.size(), Old.scratch) == text.size();
            }
            if (!read) {
                // The list is not put in place: its earlier copy stays.
                report_problem("Cannot read back the lines of %s: it is not written\n",
                               (std::string(OldListName) + ".txt").c_str());
                fseek(Old.scratch, 0, SEEK_END);
                return;
            }
            put(path, text);
        }
        fseek(Old.scratch, 0, SEEK_END);  // a list written twice reads it again from the start
    }
    for (const OldFile& f : Old.files) put(f.path, f.text);
    list.commit();
}

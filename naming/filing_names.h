// The names a filing run meets, kept for its moves: those of the folders
// it files into without regard to case, and those a preview's moves take
// and free.
#pragma once

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "platform/platform.h"
#include "run/file_names.h"

// Names under force63 and forcexbox are meant for file systems that ignore
// letter case, where "Abc.sid" and "ABC.sid" are one name. There a name that
// differs from a taken one only in case is taken too. The names of each
// folder filed into are read once, lower-cased, and kept up to date with
// every move of the run (a folder may hold thousands of tunes).
struct FolderNames {
    std::map<std::string, std::map<std::string, int>> folders;  // folder -> lower-cased name -> count

    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return text;
    }
    // Folder part and name part of a path; trailing dots of the name are
    // dropped as the move drops them.
    static void split(const std::string& given, std::string& folder, std::string& name) {
        const std::string path = without_trailing_dots(given);
        size_t cut = path.find_last_of(PathSeparator);
        folder = cut == std::string::npos ? "." : path.substr(0, cut);
        name = cut == std::string::npos ? path : path.substr(cut + 1);
    }
    std::map<std::string, int>& names_of(const std::string& folder) {
        auto found = folders.find(folder);
        if (found != folders.end()) return found->second;
        std::map<std::string, int>& names = folders[folder];
        FolderListing entries;
        if (list_folder_kinds(folder, entries))
            while (entries.next()) names[lower(entries.name())]++;
        return names;
    }
    // True when another entry than `from` itself holds the name of `to`
    // without regard to case.
    bool taken(const std::string& from, const std::string& to) {
        std::string to_folder, to_name, from_folder, from_name;
        split(to, to_folder, to_name);
        split(from, from_folder, from_name);
        auto& names = names_of(to_folder);
        auto hit = names.find(lower(to_name));
        if (hit == names.end()) return false;
        int others = hit->second;
        if (from_folder == to_folder && lower(from_name) == hit->first) others--;
        return others > 0;
    }
    void moved(const std::string& from, const std::string& to) {
        std::string folder, name;
        split(from, folder, name);
        auto known = folders.find(folder);
        if (known != folders.end()) {
            auto hit = known->second.find(lower(name));
            if (hit != known->second.end() && --hit->second <= 0) known->second.erase(hit);
        }
        split(to, folder, name);
        if (folders.count(folder)) folders[folder][lower(name)]++;
    }
};

// A preview moves nothing: the names its moves would take and free are
// kept here, so that it meets every taken name the run itself would meet.
struct PreviewNames {
    std::set<std::string> appeared, vanished;  // paths from the current folder, without "./"
    bool taken(const std::string& path) const {
        if (appeared.count(path)) return true;
        return !vanished.count(path) && name_exists(path);
    }
    void moved(const std::string& from, const std::string& to) {
        appeared.erase(from);
        vanished.insert(from);
        vanished.erase(to);
        appeared.insert(to);
    }
};

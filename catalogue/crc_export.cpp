// The catalogue as a CRC list for the MESS emulator: a commented header, the
// section line, then "crc= name | year | | status" for every entry.
#include "catalogue/crc_export.h"

#include <cstdio>
#include <cstring>

#include "catalogue/catalogue.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/texts.h"

namespace {

constexpr size_t MaxExportName = 199;
constexpr const char* BadDumpTag = "[b";
constexpr const char* BadDumpStatus = "Known Bad Dump";
constexpr const char* ExportSection = "[PSID]";

// Removes `count` characters at `at`, and the character before them when it
// is a blank (a group at the very start has nothing before it).
void remove_group(std::string& name, size_t at, size_t count) {
    if (at > 0 && name[at - 1] == ' ') {
        at--;
        count++;
    }
    name.erase(at, count);
}

// Takes a bare year group, "(1987)" or "(1987-88)", out of the name.
std::string take_year(std::string& name) {
    size_t p = name.find("(19");
    if (p == std::string::npos) {
        for (const char* group : {"(2000)", "(2001)", "(2002)", "(2003)"}) {
            p = name.find(group);
            if (p != std::string::npos) break;
        }
    }
    if (p == std::string::npos) return std::string();
    std::string year;
    if (p + 5 < name.size() && name[p + 5] == ')') {
        year = name.substr(p + 1, 4);
        remove_group(name, p, 6);
    } else if (p + 8 < name.size() && name[p + 8] == ')') {
        year = name.substr(p + 1, 7);
        remove_group(name, p, 9);
    }
    return year;
}

std::string take_status(std::string& name, bool raw) {
    size_t bad = name.find(BadDumpTag);
    if (bad != std::string::npos) {
        if (!raw) {
            size_t close = name.find(']', bad);
            remove_group(name, bad, close == std::string::npos ? name.size() - bad : close - bad + 1);
        }
        return BadDumpStatus;
    }
    size_t open = name.find('{');
    if (open == std::string::npos) return std::string();
    size_t close = name.find('}', open + 1);
    std::string status = name.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    name.resize(open);
    return status;
}

}  // namespace

std::string format_export_line(const char* entry, bool raw) {
    std::string crc(entry, CRC_TEXT_LENGTH);
    std::string name(entry + CRC_TEXT_LENGTH + 1);
    if (name.size() > MaxExportName) name.resize(MaxExportName);
    size_t lt = name.find('<');
    if (lt != std::string::npos) name.resize(lt);
    std::string year = raw ? std::string() : take_year(name);
    std::string status = take_status(name, raw);
    return crc + "= " + name + " | " + year + " | | " + status + "\n";
}

void export_emulator_crc_list() {
    char head[128];
    snprintf(head, sizeof head, "# This MESS CRC file was generated from Lumo's Tidy databases (%s)\n", ProgramVersion);
    report_output(head);
    report_output("# Please keep this notice intact if editing this file\n");
    report_output("# crc= Game Name | Year | Manufacturer | Emulation Status\n");
    report_output("\n");
    report_output(ExportSection);
    report_output("\n");
    for (int i = 0; i < CatalogueSize; i++)
        report_output(format_export_line(Catalogue[i], Options.export_raw != 0).c_str());
}

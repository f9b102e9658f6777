#include "support/tool_archives.h"

#include <cstdio>

#include "support/archive_fixtures.h"
#include "support/harness.h"

const std::vector<ToolArchiveKind>& tool_archive_kinds() {
    static const std::vector<ToolArchiveKind> kinds = {
        {"SevenZip", ".7z", "7zz", "7zz a -bd -y %s"},
        {"Tar", ".tar", "tar", "tar cf %s"},
        {"TarGz", ".tar.gz", "tar", "tar czf %s"},
        {"Tgz", ".tgz", "tar", "tar czf %s"},
        {"TarBz2", ".tar.bz2", "bzip2", "tar cjf %s"},
        {"TarXz", ".tar.xz", "xz", "tar cJf %s"},
        {"Zip64", ".zip", "zip", "zip -q -fz %s"},
        {"ZipBzip2", ".zip", "zip", "zip -q -Z bzip2 %s"},
    };
    return kinds;
}

const ToolArchiveKind& seven_zip_encrypted() {
    static const ToolArchiveKind k{"SevenZipPassword", ".7z", "7zz", "7zz a -bd -y -psecret %s"};
    return k;
}
const ToolArchiveKind& seven_zip_encrypted_headers() {
    static const ToolArchiveKind k{"SevenZipHeaders", ".7z", "7zz", "7zz a -bd -y -psecret -mhe=on %s"};
    return k;
}
const ToolArchiveKind& zip_aes() {
    static const ToolArchiveKind k{"ZipAes", ".zip", "7zz", "7zz a -bd -y -tzip -mem=AES256 -psecret %s"};
    return k;
}

std::string make_tool_archive(const ToolArchiveKind& kind, const std::vector<std::pair<std::string, std::string>>& members) {
    const std::string dir = make_temp_folder("tool_archive");
    const std::string archive = dir + "/out" + kind.extension;
    std::string names;
    for (const auto& m : members) {
        write_file(dir + "/in/" + m.first, m.second);
        names += " " + shell_quote(m.first);
    }
    char command[512];
    snprintf(command, sizeof command, kind.command, shell_quote(archive).c_str());
    int status = -1;
    run_command("cd " + shell_quote(dir + "/in") + " && " + command + names + " >/dev/null 2>&1", &status);
    std::string bytes = status == 0 ? read_file(archive) : std::string();
    remove_tree(dir);
    return bytes;
}

void PrintTo(const ToolArchiveKind& kind, std::ostream* os) { *os << kind.label; }

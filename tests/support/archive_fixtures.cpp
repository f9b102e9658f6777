#include "support/archive_fixtures.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

std::string deflate_raw(const std::string& data, int level) {
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string gzip_bytes(const std::string& data) {
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

uint32_t crc32_of(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

static void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

static void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::string build_zip_of(const std::vector<ZipMemberSpec>& members) {
    ZipSpec spec;
    spec.members = members;
    return build_zip(spec);
}

std::string build_zip(const ZipSpec& spec) {
    std::string file, directory;
    for (const ZipMemberSpec& m : spec.members) {
        std::string packed = m.raw ? *m.raw : (m.method == 8 ? deflate_raw(m.data) : m.data);
        uint32_t crc = m.crc ? *m.crc : crc32_of(m.data);
        uint32_t csize = m.compressed_size ? *m.compressed_size : static_cast<uint32_t>(packed.size());
        uint32_t usize = m.uncompressed_size ? *m.uncompressed_size : static_cast<uint32_t>(m.data.size());
        uint32_t offset = m.local_header_offset ? *m.local_header_offset : static_cast<uint32_t>(file.size());
        uint16_t name_length = m.name_length ? *m.name_length : static_cast<uint16_t>(m.name.size());

        put32(file, 0x04034b50);
        file += static_cast<char>(m.version_needed);
        file += static_cast<char>(m.host_needed);
        put16(file, m.flags);
        put16(file, m.method);
        put16(file, 0x6000);    // time
        put16(file, 0x2821);    // date
        put32(file, crc);
        put32(file, csize);
        put32(file, usize);
        put16(file, static_cast<uint32_t>(m.name.size()));
        put16(file, static_cast<uint32_t>(m.local_extra.size()));
        file += m.name;
        file += m.local_extra;
        file += packed;

        put32(directory, 0x02014b50);
        directory += static_cast<char>(20);  // made by: version 2.0
        directory += static_cast<char>(m.made_by_host);
        directory += static_cast<char>(m.version_needed);
        directory += static_cast<char>(m.host_needed);
        put16(directory, m.flags);
        put16(directory, m.method);
        put16(directory, 0x6000);
        put16(directory, 0x2821);
        put32(directory, crc);
        put32(directory, csize);
        put32(directory, usize);
        put16(directory, name_length);
        put16(directory, static_cast<uint32_t>(m.dir_extra.size()));
        put16(directory, static_cast<uint32_t>(m.comment.size()));
        put16(directory, m.disk_start);
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += m.name;
        directory += m.dir_extra;
        directory += m.comment;
    }
    uint32_t dir_offset = static_cast<uint32_t>(file.size());
    uint16_t count = static_cast<uint16_t>(spec.members.size());
    file += directory;
    put32(file, 0x06054b50);
    put16(file, spec.this_disk);
    put16(file, spec.directory_disk);
    put16(file, spec.records_on_disk ? *spec.records_on_disk : count);
    put16(file, spec.total_records ? *spec.total_records : count);
    put32(file, spec.directory_size ? *spec.directory_size : static_cast<uint32_t>(directory.size()));
    put32(file, spec.directory_offset ? *spec.directory_offset : dir_offset);
    put16(file, static_cast<uint32_t>(spec.comment.size()));
    file += spec.comment;
    return file;
}

std::string build_zip(const std::vector<std::pair<std::string, std::string>>& members) {
    ZipSpec spec;
    for (const auto& m : members) {
        ZipMemberSpec member;
        member.name = m.first;
        member.data = m.second;
        spec.members.push_back(member);
    }
    return build_zip(spec);
}

bool have_program(const char* name) {
    int status = 0;
    run_command(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

std::string run_command(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("popen failed");
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

std::string shell_quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// unzip matches and shows names through the locale: without a UTF-8 one it
// turns every non-ASCII name into "#U...", and a member named in UTF-8 is
// not found.
std::string unzip_member(const std::string& archive, const std::string& member) {
    return run_command("LC_ALL=C.UTF-8 unzip -p " + shell_quote(archive) + " " + shell_quote(member) + " 2>/dev/null");
}

std::string gunzip_file(const std::string& path) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) throw std::runtime_error("gzopen failed");
    std::string out;
    char buf[65536];
    int n;
    while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    gzclose(gz);
    return out;
}

std::string build_lha_stored(const std::string& name, const std::string& data) {
    uint16_t crc = 0;  // CRC-16, reflected polynomial 0xA001
    for (unsigned char b : data) {
        crc ^= b;
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    auto le32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    };
    const uint32_t size = static_cast<uint32_t>(data.size());
    std::string body = "-lh0-" + le32(size) + le32(size) + le32(0) + std::string{char(0x20), char(0), char(name.size())} +
                       name + std::string{char(crc & 0xFF), char(crc >> 8)};
    unsigned sum = 0;
    for (unsigned char b : body) sum += b;
    return std::string{char(body.size()), char(sum & 0xFF)} + body + data + std::string(1, '\0');
}

std::string build_lha(const std::vector<LhaMemberSpec>& members) {
    auto le16 = [](uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
    auto le32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    };
    std::string out;
    for (const LhaMemberSpec& m : members) {
        uint16_t crc = 0;  // CRC-16, reflected polynomial 0xA001
        for (unsigned char b : m.data) {
            crc ^= b;
            for (int k = 0; k < 8; k++) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
        if (m.crc) crc = *m.crc;
        const uint32_t packed = static_cast<uint32_t>(m.data.size());
        const uint32_t original = m.original_size ? *m.original_size : packed;
        // Extension headers: type and data; each is followed by the next one's size.
        std::vector<std::string> ext;
        if (m.level == 2) ext.push_back("\x01" + m.name);
        if (m.level >= 1 && !m.folder.empty()) ext.push_back("\x02" + m.folder);
        for (const std::string& e : m.extensions) ext.push_back(e);
        std::string chain;
        for (size_t i = 0; i < ext.size(); i++)
            chain += ext[i] + le16(i + 1 < ext.size() ? static_cast<uint32_t>(ext[i + 1].size() + 2) : 0);
        const uint32_t first = ext.empty() ? 0 : static_cast<uint32_t>(ext[0].size() + 2);
        if (m.level == 2) {
            std::string h = m.method + le32(packed) + le32(original) + le32(0) + std::string{char(0x20), char(2)} + le16(crc) +
                            std::string(1, static_cast<char>(m.os)) + le16(first) + chain;
            out += le16(static_cast<uint32_t>(h.size() + 2)) + h + m.data;
            continue;
        }
        std::string body = m.method + le32(packed + (m.level == 1 ? static_cast<uint32_t>(chain.size()) : 0)) + le32(original) +
                           le32(0) + std::string{char(0x20), char(m.level), char(m.name.size())} + m.name + le16(crc);
        if (m.level == 1) body += std::string(1, static_cast<char>(m.os)) + le16(first);
        unsigned sum = 0;
        for (unsigned char b : body) sum += b;
        out += std::string{char(body.size()), char(sum & 0xFF)} + body + chain + m.data;
    }
    return out + std::string(1, '\0');
}

namespace {
const char* const SharedArchivesPlaces[] = {TIDY_SOURCE_DIR "/../shared/archives",
                                            TIDY_SOURCE_DIR "/../../shared/archives"};
}  // namespace

std::string shared_archives_folder() {
    if (const char* set = std::getenv("TIDY_ARCHIVES")) return std::filesystem::is_directory(set) ? set : "";
    for (const char* at : SharedArchivesPlaces) {
        FILE* readme = std::fopen((std::string(at) + "/README.md").c_str(), "rb");
        if (!readme) continue;
        std::fclose(readme);
        return at;
    }
    return "";
}

std::string shared_archives_where() {
    const std::string found = shared_archives_folder();
    if (!found.empty()) return found;
    if (const char* set = std::getenv("TIDY_ARCHIVES")) return set;
    std::string where;
    for (const char* at : SharedArchivesPlaces)
        where += (where.empty() ? "" : " or ") + std::filesystem::path(at).lexically_normal().string();
    return where + " (or TIDY_ARCHIVES)";
}

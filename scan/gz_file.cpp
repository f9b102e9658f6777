// Tunes inside gzip files: one file each, identified in every mode.
#include <cstring>

#include "archives/gz_reader.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "scan/archive_members.h"
#include "scan/identify.h"

namespace {

constexpr uint32_t LARGEST_CONTENT = 65535;

}  // namespace

void scan_gz_file(const char* name) {
    strcpy(ArchiveExtension, ".gz");
    GzReader gz;
    switch (gz_open(gz, name)) {
    case ArchiveStatus::Ok:
        break;
    case ArchiveStatus::NotArchive:
        report_problem("%s is not a GZ file\n", name);
        return;
    default:  // cannot be opened: passed over in silence
        return;
    }
    if (gz.isize > LARGEST_CONTENT) return;
    identify_gz_content(name, gz.isize);
}

// The content must come out whole, at exactly the size the trailer gives,
// and checked by zlib: only such content is identified.
void identify_gz_content(const char* name, uint32_t size) {
    ensure_image_buffer(size);  // always with room beyond the size
    if (!ImageBuffer.heap_block) return;  // already reported by ensure_image_buffer
    GzReader gz;
    if (gz_read(gz, name, ImageBuffer.heap_block, size) != ArchiveStatus::Ok) {
        ImageFromArchive = false;
        report_problem("Error reading %s ... skipping\n", name);
        return;
    }
    ImageFromArchive = true;
    identify_image(size, name);
    ImageFromArchive = false;
}

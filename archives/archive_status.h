// The result of every call of the archive readers, and the last error each
// reader keeps in its own state. The readers print nothing: the handlers in
// scan/ turn a status and its error into the program's messages.
#pragma once

enum class ArchiveStatus {
    Ok,
    End,          // no further member
    IoError,      // the file could not be opened, sized or positioned
    NotArchive,   // no marker of the format where it must be
    Corrupt,      // a header or data contradicts itself or the file
    Unsupported,  // a valid feature this reader does not handle
    Encrypted,    // the member's data is encrypted
    TooLarge,     // larger than the caller's limit
    NoMemory,
    MissingVolume,  // a volume of a set is not beside the first
};

// The most memory any reader's decoder may take (a dictionary or a model):
// tunes are a few KiB, and 64 MiB is the largest dictionary common
// archivers choose. Archives asking more are refused, saying how much.
constexpr unsigned long long MAX_DECODER_MEMORY = 64ull << 20;

// What failed last: the status, the step that failed (a short fixed text,
// "" while nothing failed) and a detail for that step ("" when none).
struct ArchiveError {
    ArchiveStatus status = ArchiveStatus::Ok;
    const char* step = "";
    const char* detail = "";
};

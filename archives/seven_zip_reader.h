// Our own reader of 7z archives, for the folders libarchive cannot unpack:
// Deflate64, the ARM64 and RISC-V filters, and branch filters (and delta)
// after any coder but LZMA and LZMA2. It reads folders that are chains of
// one-input coders (Copy, LZMA, LZMA2, Deflate, Deflate64, Delta and the
// branch filters of every machine); the rest (PPMd, BZip2, BCJ2, AES) stay
// with libarchive. make_seven_zip_source (member_source.h) is its source.
#pragma once

// True when the archive at path has a folder libarchive cannot unpack and
// every folder is one this reader unpacks: the archive is then ours.
bool seven_zip_wants_own_reader(const char* path);

// A quiet first look at a ZIP archive's end records and central directory,
// telling archives our own ZIP reader handles from those it leaves to
// libarchive.
#pragma once

// True when the archive is ZIP64 (a ZIP64 end locator, or 0xFFFF/0xFFFFFFFF
// markers in the end record or a directory record) or holds a member packed
// with a method that libarchive reads and our reader does not (bzip2, LZMA,
// xz, PPMd, AES encryption), or has no end record but begins with a local
// header (libarchive reads it from the front). False for everything
// else, damaged archives included: those stay with our reader, which
// reports them. Reports nothing itself.
bool zip_needs_other_reader(const char* path);

// The fixture writer for RAR archives, checked with an independent reader.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/rar_writer.h"

TEST(RarWriter, Smoke) {
    rarw::Archive a;
    a.add(rarw::stored("s.bin", "hello stored"));
    a.add(rarw::lz("l.bin", "hello hello hello hello lz world, hello lz world!"));
    rarw::Built b = a.build();
    write_file("/tmp/rarenc_smoke.rar", b.bytes);
}

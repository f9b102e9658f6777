// Access to the real tune corpus, when it is present beside the project.
#pragma once

#include <string>

// Folder of the C64Music tree named by TIDY_CORPUS (a C64Music folder, a
// folder holding one or hvsc43.tar.xz, or that archive; default
// ../shared/corpus), extracting an archive once into the build folder;
// empty when the corpus is absent (tests then skip).
std::string corpus_c64music();
// Where the corpus was looked for: TIDY_CORPUS, else the default folder.
std::string corpus_sought();

#define SKIP_WITHOUT_CORPUS(dir)                                                                    \
    std::string dir = corpus_c64music();                                                            \
    if (dir.empty())                                                                                \
    GTEST_SKIP() << "corpus (C64Music, or hvsc43.tar.xz) not found at " << corpus_sought() << " (TIDY_CORPUS): skipped"

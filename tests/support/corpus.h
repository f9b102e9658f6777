// Access to the real tune corpus, when it is present beside the project.
#pragma once

#include <string>

// Folder of the extracted C64Music tree, extracting the corpus archive once
// into the build folder; empty when the corpus is absent (tests then skip).
std::string corpus_c64music();

#define SKIP_WITHOUT_CORPUS(dir)                                                                   \
    std::string dir = corpus_c64music();                                                           \
    if (dir.empty()) GTEST_SKIP() << "corpus ../shared/corpus/hvsc43.tar.xz not present: skipped"

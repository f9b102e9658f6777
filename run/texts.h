// Fixed texts shared by several parts of the program.
#pragma once

#include "program_version.h"  // generated from CMakeLists.txt

inline constexpr const char* FamilyWord = "Tidy";
inline constexpr const char* SystemTag = "PSID";
inline constexpr const char* ProgramVersion = TIDY_PROGRAM_VERSION;
inline constexpr const char* SystemTitle = "Commodore 64 PSID Music";
inline constexpr const char* ItemWord = "Images";
// FamilyWord and SystemTag joined.
inline constexpr const char* ProgramName = "TidyPSID";

// File names: the program's own files and folders, each named here once,
// and the tests of a name's extension.
#pragma once

#include <string>

// The sorting configuration, read from the program's folder or the
// configuration folders.
inline constexpr const char* ConfigFileName = "TidyInfo.cfg";
// The state file and, beside it, the filing record (every tune a filing
// run holds for the first time, appended at once until a state file holding
// it is saved) and the places file (the files each tune was found in).
inline constexpr const char* StateFileName = "TidyPSID.db";
inline constexpr const char* FilingRecordName = "TidyPSID.db.log";
inline constexpr const char* PlacesFileName = "TidyPSID.db.places";
// The catalogue file makecat builds beside the state file.
inline constexpr const char* CatalogueFileName = "TidyPSID.cat";
// The journal of moves in the start folder, which undo reads, and its
// name before it was a ".tsv" (still read where no journal of the new name
// is, and renamed to it by the next run that writes to it).
inline constexpr const char* JournalFileName = "PSIDJournal.tsv";
inline constexpr const char* OldJournalFileName = "PSIDJournal.txt";
// The run's own report (the word report), in the start folder.
inline constexpr const char* ReportTsvName = "PSIDReport.tsv";
inline constexpr const char* ReportJsonName = "PSIDReport.jsonl";
// Lists and logs in the start folder, named without the ".txt" their
// writer adds.
inline constexpr const char* HaveListName = "PSIDHave";
inline constexpr const char* MissListName = "PSIDMiss";
inline constexpr const char* OldListName = "PSIDOld";
inline constexpr const char* DupesAllListName = "PSIDDupesG";
inline constexpr const char* DupesRunListName = "PSIDDupesL";
inline constexpr const char* ScanLogName = "PSIDScan";
inline constexpr const char* ChangesLogName = "PSIDLog";
inline constexpr const char* MessageLogName = "PSIDMsgs";
inline constexpr const char* ZipErrorLogName = "Tidy_ZIP";
inline constexpr const char* RarErrorLogName = "Tidy_RAR";
// The folders tunes are filed into below the start folder, and moveit's
// folder beside the program.
inline constexpr const char* RenameFolderName = "PSIDRen";
inline constexpr const char* DupesFolderName = "PSIDDupes";
// Where an archive goes once its tunes were taken out of it (unpack).
inline constexpr const char* PacksFolderName = "PSIDPacks";
inline constexpr const char* CollectFolderName = "temp";
// The mark in the name of a file parked in its own folder until the
// second walk gives it the name that was taken.
inline constexpr const char* ParkMarker = "{Tidy}";

// True when name ends in tail, ASCII letters compared without regard to
// case (a tail as long as the name matches the whole name).
bool ends_with_any_case(const char* name, const char* tail);
// The same, the length of the name given.
bool ends_with_any_case(const char* name, size_t name_length, const char* tail);
// True when name ends in one of the dot-separated elements of list
// (".sid.dat"), compared without regard to case; a lone "." matches all.
bool has_extension(const char* list, const char* name);
// The name's extension from its last dot, or "." when there is none.
const char* file_extension(const char* name);

// The path a tune is filed under: trailing dots of its last level dropped
// (a name of dots only stays), since a file name cannot end in "." on the
// systems collections come from.
std::string without_trailing_dots(const std::string& path);

// A path as the journal and the lists write it, on a line or in a field of
// its own: "%", tab, carriage return and line feed as %25, %09, %0D and %0A.
std::string escaped_path(const std::string& path);

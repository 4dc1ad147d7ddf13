// The sources of input a player can be handed (a friend's saves, a forum's "unlock everything"
// file): one registry, kept in HandedFiles.cpp, of what each is, which reader takes it and the
// most bytes a file of it may hold. The file layer applies a source's bound when any reader opens
// a file of the user's, the shared or the desktop folder (TFile, so ReadFileUpTo and every
// loader): a file past it does not open, before a byte is read, whoever reads it and however its
// name was made. A file of those folders that no source names is told once, by name, when it is
// read. The hostile-shapes table (tests/game/stage/HandedFilesTest.cpp) drives every source of
// this registry through its reader and fails on a source it has no reader for.
#pragma once

#include <cstdint>
#include <string_view>

namespace VR50 {

struct THandedSource {
    const char* name;     // as the hostile-shapes table names its reader
    const char* reader;   // the source file that reads it
    const char* pattern;  // its file name in the user's, shared or desktop folder ('*' any run
                          // of characters, case-insensitive); null: no file of those folders
    std::int64_t maxBytes;
};

// Every source, in one table.
const THandedSource* HandedSources();
int HandedSourceCount();

// The source whose pattern the file's name (without its folder) matches, or null.
const THandedSource* FindHandedSource(std::string_view fileName);

}  // namespace VR50

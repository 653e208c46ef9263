#pragma once
// Where the tests find the program, its staged data and the shared reference material.

#include <string>

namespace testpaths {
// The program folder of the build: the kestrune binary with the staged demo data.
inline std::string BinDir() { return KESTRUNE_BIN_DIR; }
// The source tree (data/ holds the authored demo data).
inline std::string SourceDir() { return KESTRUNE_SOURCE_DIR; }
// Reference material outside the repository; tests that need it skip when it is absent.
inline std::string SharedDir() { return KESTRUNE_SHARED_DIR; }
// A fresh, empty temporary folder for one test; removed again by the caller or at exit.
std::string MakeTempDir(const std::string& tag);
}

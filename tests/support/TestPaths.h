#pragma once
// Where the tests find the program, its staged data and the shared reference material.

#include <string>

namespace testpaths {
// The program folder of the build: the kestrune binary with the staged demo data.
std::string BinDir();
// The source tree (data/ holds the authored demo data).
std::string SourceDir();
// Reference material outside the repository; tests that need it skip when it is absent.
std::string SharedDir();
// A fresh, empty temporary folder for one test; removed again by the caller or at exit.
std::string MakeTempDir(const std::string& tag);
// A fresh temporary folder holding the program folder's staged data as links, one a file (a
// test then replaces or removes the files it wants otherwise); empty when it cannot be made.
// Removed again by the caller.
std::string MakeLinkedData(const std::string& tag);
// A folder in which no file can be made: "shut" below root, without write permission; for a
// process that writes there all the same (run as root), the system's own /sys, where no one
// makes files.
std::string ReadOnlyFolder(const std::string& root);
}

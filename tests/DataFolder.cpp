// Linked into every test program above the platform layer: the test programs are built apart
// from the staged data (bin/ holds only the game, its tools and data), so an application a
// test starts takes its data from there, as the installed game's launcher gives it.

#include "engine/DApplication.h"
#include "support/TestPaths.h"

namespace {

const bool g_dataFolderSet = [] {
    DApplication::SetDefaultDataFolder(testpaths::BinDir());
    return true;
}();

} // namespace

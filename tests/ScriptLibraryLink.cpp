// Linked into the test programs of the folders below the script library whose tests still
// need its built-ins (tests/CMakeLists.txt names them): the demo's universe and battles they
// load call the library from their scripts. The library is named to the registry before the
// first test, as the application does at start-up.

#include "scriptlib/ScriptLibrary.h"

namespace {

const bool g_scriptLibraryLinked = [] {
    RegisterScriptLibrary();
    return true;
}();

} // namespace

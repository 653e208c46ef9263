/*
 * Keeps one column number, read from the registered field if there is one.
 */
#include "strategy/ULanguageColumn.h"

namespace {
// The column when no application keeps it.
int g_languageColumn = 0;
int32_t* g_languageColumnHome = nullptr;
} // namespace

int LanguageColumn() { return g_languageColumnHome ? *g_languageColumnHome : g_languageColumn; }

void SetLanguageColumn(int column)
{
    // Written in both cases, so the choice outlives the field.
    g_languageColumn = column;
    if (g_languageColumnHome)
        *g_languageColumnHome = column;
}

void SetLanguageColumnHome(int32_t* column) { g_languageColumnHome = column; }

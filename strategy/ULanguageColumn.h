#pragma once
// The language column of the text list that the universe database chooses ("GAMELANGUAGE")
// and reads its texts in. The game application keeps it while it runs and points the
// universe at its own field; without an application (tests, tools) the universe keeps it.

#include <cstdint>

// The chosen column (0 until a database chooses one).
int LanguageColumn();
// Chooses the column, in the application's field too while one is registered.
void SetLanguageColumn(int column);
// The application's field for the column while it runs; nullptr when it goes.
void SetLanguageColumnHome(int32_t* column);

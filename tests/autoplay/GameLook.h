#pragma once
// What every part of the automatic player reads of the running game alike: the date, the
// battle at hand and its interface, whether a screen shows, and the name an entity goes by in
// the trail.

#include "_game/GVSpace.h"
#include "gui/GIInterface.h"
#include "screens/GITactics.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "strategy/UEntity.h"

namespace autoplay {

// The universe's date (the year with its fraction), 0 before a game stands.
inline float Date()
{
    ScriptObject* u = GetPool('U');
    return u ? u->GetVarValue("Date") : 0.0f;
}

// The battle the main view holds, if any.
inline TScene* Scene() { return g_mainView ? g_mainView->tactical : nullptr; }
// The battle's interface.
inline GITactics* Hud() { return g_mainView ? dynamic_cast<GITactics*>(g_mainView->tacticsScreen) : nullptr; }
inline bool Shown(GIInterface* screen) { return screen && screen->visible; }
inline const char* NameOf(UEntity* e) { return e && e->Name() && *e->Name() ? e->Name() : "?"; }

} // namespace autoplay

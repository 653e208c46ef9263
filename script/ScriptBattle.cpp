/*
 * Keeps one view pointer it never deletes, and asks that view for the battle on each call.
 */
#include "script/ScriptBattle.h"

namespace {
ScriptView* g_scriptView = nullptr;
} // namespace

void SetScriptView(ScriptView* view) { g_scriptView = view; }

ScriptView* GetScriptView() { return g_scriptView; }

ScriptBattle* MainViewBattle() { return g_scriptView ? g_scriptView->RunningBattle() : nullptr; }

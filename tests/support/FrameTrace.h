#pragma once
// A trace of the game's state frame by frame, to compare two runs of one course (the automatic
// player's seed played twice, a test run twice): with KESTRUNE_FRAME_TRACE=<file> in the
// environment every frame GameRun runs appends a line with where the three random generators
// stand and, in a battle, a line per ship of the battle's ship list (its id, name, place,
// damage, motion state and first orders, floats in exact hex). Two runs of the same
// course write the same file; `cmp` names the first byte where they part, and the lines above
// it the frame. Without the variable nothing is written and nothing is looked at beyond the
// variable, read once.
//
// The file is appended to, a line at a time, so that the processes one run starts after
// another (the automatic player's check of a save in a fresh program) write in turn into it:
// remove it before a run. One seed to a file.

#include "platform/PRandom.h"
#include "strategy/UShip.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace gamerun {

inline std::FILE* FrameTraceFile()
{
    static std::FILE* file = [] {
        const char* path = std::getenv("KESTRUNE_FRAME_TRACE");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    return file;
}

inline void TraceFrame(int64_t clockTicks)
{
    std::FILE* f = FrameTraceFile();
    if (!f)
        return;
    static uint64_t frame = 0;
    std::fprintf(f, "F %llu clock %lld rand %08x look %08x sound %08x\n", static_cast<unsigned long long>(frame++),
                 static_cast<long long>(clockTicks), PRandState(), PLookRandState(), PSoundRandState());
    TScene* scene = CurrentTacticalScene();
    if (!scene) {
        std::fflush(f);
        return;
    }
    std::fprintf(f, " scene time %a paused %d speed %a\n", double(scene->time), scene->paused ? 1 : 0,
                 double(scene->speed));
    for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip) {
        const PVector3& p = ship->worldPosition;
        std::fprintf(f, " ship %08x %s race %d at %a %a %a dmg %a motion %d dead %d", ship->GetId(),
                     ship->entity ? ship->entity->DisplayName() : "-", ship->GetRace(), double(p.x), double(p.y),
                     double(p.z), double(ship->damageRatio), ship->motionState, ship->dead ? 1 : 0);
        for (int i = 0; i < 3; ++i) {
            const TOrder& o = ship->orders[i];
            if (o.kind)
                std::fprintf(f, " o%d %d %08x", o.kind, o.source, o.target ? o.target->GetId() : 0u);
        }
        std::fputc('\n', f);
    }
    std::fflush(f);
}

} // namespace gamerun

/*
 * Plays a movie sequence or a single movie mesh as a view of its own and asks the application to
 * quit once it has ended. Init builds the sequence, then the screen, which gets a pointer to that
 * same sequence; Update advances it and reprints the counter line, and Render draws it. Init must
 * succeed before Update, which uses the sequence without a null check.
 */
#include "_game/GVMovie.h"

#include "_game/GameApplication.h"
#include "engine/Log.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "gui/DTextOverlay.h"
#include "screens/GIMovie.h"
#include "tactics/MovieSequence.h"
#include "tactics/TMovie.h"

#include <cstdio>

GVMovie::~GVMovie()
{
    // The screen goes first because it holds a plain pointer to the sequence freed below.
    delete screen;
    screen = nullptr;
    if (sequence)
        sequence->Clear();
    delete sequence;
    sequence = nullptr;
}

bool GVMovie::Init(const char* name, bool isSequence)
{
    // 1.
    if (!GVView::Init())
        return false;
    GameApplication* app = g_gameApplication;
    DEfxBase* effects = app ? app->effects : nullptr;
    // 2. The sound manager's updates are held while the movie plays.
    if (effects && effects->soundManager)
        effects->soundManager->paused = true;
    // 3. The sequence file, or the one movie mesh.
    sequence = new MovieSequence();
    // Load runs in both cases, with a null name for a single mesh, which Add then supplies. On
    // failure the members made so far stay for the destructor to free.
    if (!sequence->Load(effects, isSequence ? name : nullptr) || (!isSequence && !sequence->Add(name))) {
        error = sequence->error;
        return false;
    }
    // A sequence without a movie would play for ever without showing anything.
    if (sequence->Empty()) {
        error = std::string(name) + ".msq names no movie";
        return false;
    }
    // 4. Captured frames play the sequence once.
    sequence->loop = !(app && app->capturing);
    // 5.-6.
    screen = new GIMovie();
    if (!screen->Init()) {
        error = "cannot load gui\\Movie.gui";
        return false;
    }
    screen->sequence = sequence;
    screen->seekable = true;
    GIInterface::ShowOnly({"Movie"});
    return true;
}

std::string GVMovie::CounterLine(int frameRate, float movieTime, float sequenceTime)
{
    char line[128];
    // The cast drops the fraction: 25 frames per second at 1.5 seconds gives 37.5, shown as 37.
    const auto frame = static_cast<unsigned>(static_cast<float>(frameRate) * movieTime);
    std::snprintf(line, sizeof line, "%2u     %5u      %7.2f      %7.2f    ", static_cast<unsigned>(frameRate), frame,
                  static_cast<double>(movieTime), static_cast<double>(sequenceTime));
    return line;
}

void GVMovie::Update(float dt)
{
    GameApplication* app = g_gameApplication;
    // 1.-2.
    sequence->Update(dt);
    if (sequence->ended) {
        if (app)
            app->Quit();
        return;
    }
    // 3. The frame counter.
    TMovie* movie = sequence->CurrentMovie();
    DTextOverlay* o = app ? app->statisticsOverlay : nullptr;
    if (!movie || !o)
        return;
    const std::string line = CounterLine(movie->frameRate, movie->time, sequence->time);
    // The previous update's line has the same key and must go before the new one is printed.
    o->Remove(CounterKey, 0, 0x7FFFFFFF, true);
    o->ResetStyle();
    o->key = CounterKey;
    o->x = 1022.0f;
    o->y = 767.0f;
    o->flags = 10; // right-aligned, anchored by the bottom edge
    o->size = 14.0f;
    o->colour = {0, 0, 0, 1};
    o->DrawBox(1020.0f - o->TextWidth(line.c_str()), 752.0f, 1024.0f, 768.0f, 15);
    o->colour = {0.6f, 0.8f, 1.0f, 1.0f};
    o->Print(line.c_str());
    o->x = 1022.0f;
    o->colour = {0.3f, 0.4f, 0.5f, 1.0f};
    o->Print("fps       fram         time         gtim");
}

void GVMovie::Render()
{
    if (sequence)
        sequence->Render();
}

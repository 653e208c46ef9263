#include "script/TDelayedEvent.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "script/NameKey.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

#include <algorithm>
#include <cmath>

TDelayedEvent::TDelayedEvent(float t, const char* n, std::unique_ptr<VarTree> pool)
    : name(n ? n : ""), time(t), parameters(std::move(pool))
{
}

TDelayedEvent::TDelayedEvent() = default;
TDelayedEvent::~TDelayedEvent() = default;

void TDelayedEvent::Save(DStream* stream, std::string& indent) const
{
    const char* I = indent.c_str();
    stream->Printf("%sname \"%s\"\n", I, name.c_str());
    stream->Printf("%stime %f\n", I, time);
    if (parameters) {
        stream->Printf("%sVARS\n", I);
        parameters->SaveVars(stream, indent);
        stream->Printf("%sEND\n\n", indent.c_str());
    }
    stream->Printf("%send\n", indent.c_str());
}

bool TDelayedEvent::Load(DFile* file)
{
    char token[TokenSize];
    while (ReadToken(file, token)) {
        if (NameEquals(token, "end"))
            return true;
        if (NameEquals(token, "name")) {
            char text[TokenSize];
            if (!ReadString(file, text))
                return false;
            name = text;
        } else if (NameEquals(token, "time")) {
            if (!ReadFloat(file, &time) || !std::isfinite(time))
                return false;
        } else if (NameEquals(token, "Vars")) {
            // The pool keeps the id it was saved with.
            auto pool = std::make_unique<VarTree>();
            if (!pool->LoadVars(file))
                return false;
            parameters = std::move(pool);
        } else {
            ScriptLog("ERROR : Timer - unknown word %s", token);
            return false;
        }
    }
    return true;
}

TDelayedEvent::Step TDelayedEvent::Advance(float dt)
{
    if (done)
        return Step::Drop;
    if (!(dt > 0.0f))
        return Step::Keep;  // a paused clock does not move timers
    time -= dt;
    return time > 0.0f ? Step::Keep : Step::Fire;
}

void TDelayedEvent::Fire(cRuleSet* ruleSet)
{
    if (ruleSet)
        ruleSet->Event(parameters.get(), name.c_str());
}

bool TDelayedEvent::Tick(float dt, ScriptObject*, cRuleSet* ruleSet)
{
    switch (Advance(dt)) {
    case Step::Keep:
        return false;
    case Step::Fire:
        Fire(ruleSet);
        return true;
    case Step::Drop:
        return true;
    }
    return true;
}

void ScriptObject::TickTimers(float dt)
{
    // Timers a fired event adds are counted down in the same pass but fire at the next one
    // at the earliest, so that a timer re-armed by its own event (a "when" whose period is
    // no longer than the pass) cannot fire without end within one pass.
    size_t original = m_timers.size();
    for (size_t i = 0; i < m_timers.size();) {
        const bool fresh = i >= original;
        switch (m_timers[i]->Advance(dt)) {
        case TDelayedEvent::Step::Keep:
            ++i;
            break;
        case TDelayedEvent::Step::Drop:
            m_timers.erase(m_timers.begin() + static_cast<std::ptrdiff_t>(i));
            if (!fresh)
                --original;
            break;
        case TDelayedEvent::Step::Fire: {
            if (fresh) {
                ++i;
                break;
            }
            // Out of the list before its event runs: the handler may add timers or drop
            // them all.
            std::unique_ptr<TDelayedEvent> timer = std::move(m_timers[i]);
            m_timers.erase(m_timers.begin() + static_cast<std::ptrdiff_t>(i));
            --original;
            const size_t before = m_timers.size();
            timer->Fire(m_ruleSet);
            if (m_timers.size() < before)
                original = std::min(original, i);  // the handler removed timers
            break;
        }
        }
    }
}

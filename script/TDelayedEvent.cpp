#include "script/TDelayedEvent.h"

#include "_game/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "script/NameKey.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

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
            if (!ReadFloat(file, &time))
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
    for (size_t i = 0; i < m_timers.size();) {
        switch (m_timers[i]->Advance(dt)) {
        case TDelayedEvent::Step::Keep:
            ++i;
            break;
        case TDelayedEvent::Step::Drop:
            m_timers.erase(m_timers.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        case TDelayedEvent::Step::Fire: {
            // Out of the list before its event runs: the handler may add timers (they are
            // counted in this pass) or drop all of them.
            std::unique_ptr<TDelayedEvent> timer = std::move(m_timers[i]);
            m_timers.erase(m_timers.begin() + static_cast<std::ptrdiff_t>(i));
            timer->Fire(m_ruleSet);
            break;
        }
        }
    }
}

#include "script/TDelayedEvent.h"

#include "script/VarTree.h"

TDelayedEvent::TDelayedEvent(float t, const char* n, std::unique_ptr<VarTree> pool)
    : name(n ? n : ""), time(t), parameters(std::move(pool))
{
}

TDelayedEvent::~TDelayedEvent() = default;

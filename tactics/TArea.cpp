/*
 * Tests points against a sphere that is fixed or follows an object, whose position is read again
 * on every test.
 */
#include "tactics/TArea.h"

#include "engine/DMath.h"

PVector3 TArea::GetPosition()
{
    if (!set)
        return {};
    if (absolute)
        return position;
    return reference ? reference->GetPosition() : PVector3{};
}

void TArea::SetAround(ScriptObject* object, float r)
{
    set = 1;
    absolute = 0;
    reference = object;
    radius = r;
}

void TArea::SetAt(const PVector3& point, float r)
{
    set = 1;
    absolute = 1;
    reference = nullptr;
    position = point;
    radius = r;
}

void TArea::Clear()
{
    set = 0;
    reference = nullptr;
}

void TArea::Forget(ScriptObject* object)
{
    // The null test keeps a fixed area, whose reference is null, from being cleared by a null
    // argument.
    if (object && reference == object)
        Clear();
}

bool TArea::Contains(const PVector3& point)
{
    return set && VecLength(VecSub(point, GetPosition())) <= radius;
}

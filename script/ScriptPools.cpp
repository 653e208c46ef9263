#include "script/ScriptPools.h"

#include "engine/Log.h"

#include <algorithm>
#include <vector>

const char kPoolLetters[POOL_COUNT + 1] = " UMEPCSDT";

namespace poolslots {
ScriptObject* g_slots[POOL_COUNT] = {};
}

using poolslots::g_slots;

namespace {
// The stacks of E, C, S and T. Never destroyed, so that objects that die during static
// destruction can still leave them.
std::vector<ScriptObject*>& Stack(int index)
{
    static std::vector<ScriptObject*>* stacks = new std::vector<ScriptObject*>[POOL_COUNT];
    return stacks[index];
}

bool IsStack(int index) { return index == POOL_E || index == POOL_C || index == POOL_S || index == POOL_T; }

// Shows a stack's top in its slot; for E the entry below becomes P.
void RefreshSlot(int index)
{
    std::vector<ScriptObject*>& stack = Stack(index);
    g_slots[index] = stack.empty() ? nullptr : stack.back();
    if (index == POOL_E)
        g_slots[POOL_P] = stack.size() < 2 ? nullptr : stack[stack.size() - 2];
}

void RemoveLast(std::vector<ScriptObject*>& stack, ScriptObject* object)
{
    if (!stack.empty() && stack.back() == object) {
        stack.pop_back();
        return;
    }
    auto it = std::find(stack.rbegin(), stack.rend(), object);
    if (it != stack.rend())
        stack.erase(std::next(it).base());
}
} // namespace

int PoolIndexOf(char letter)
{
    char up = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    if (up == ' ' || up == 0)
        return POOL_NONE;
    for (int i = 1; i < POOL_COUNT; ++i)
        if (kPoolLetters[i] == up)
            return i;
    return POOL_NONE;
}

int GetPoolIndex(char letter)
{
    int index = PoolIndexOf(letter);
    if (index == POOL_NONE)
        ScriptLog("Bad variable prefix in %c", letter);
    return index;
}

ScriptObject* GetPool(char letter) { return g_slots[PoolIndexOf(letter)]; }

ScriptObject* GetPoolByIndex(int index)
{
    return (index > 0 && index < POOL_COUNT) ? g_slots[index] : nullptr;
}

void PushPool(ScriptObject* object, char letter) { PushPoolIndex(object, PoolIndexOf(letter)); }

void PopPool(ScriptObject* object, char letter) { PopPoolIndex(object, PoolIndexOf(letter)); }

void PushPoolIndex(ScriptObject* object, int index)
{
    if (index <= POOL_NONE || index >= POOL_COUNT)
        return;
    if (IsStack(index)) {
        Stack(index).push_back(object);
        RefreshSlot(index);
    } else {
        g_slots[index] = object;
    }
}

void PopPoolIndex(ScriptObject* object, int index)
{
    if (index <= POOL_NONE || index >= POOL_COUNT || index == POOL_U)
        return;
    if (IsStack(index)) {
        RemoveLast(Stack(index), object);
        RefreshSlot(index);
    } else {
        g_slots[index] = nullptr;
    }
}

void ForgetPoolObject(ScriptObject* object)
{
    if (!object)
        return;
    for (int index = 1; index < POOL_COUNT; ++index) {
        if (IsStack(index)) {
            std::vector<ScriptObject*>& stack = Stack(index);
            auto end = std::remove(stack.begin(), stack.end(), object);
            if (end != stack.end()) {
                stack.erase(end, stack.end());
                RefreshSlot(index);
            }
        }
    }
    // Plain slots (and P, when it was bound directly) lose the object.
    for (int index = 1; index < POOL_COUNT; ++index)
        if (g_slots[index] == object)
            g_slots[index] = nullptr;
}

void ClearPools()
{
    for (int index = 0; index < POOL_COUNT; ++index) {
        Stack(index).clear();
        g_slots[index] = nullptr;
    }
}

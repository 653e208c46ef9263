#include "script/ScriptPools.h"

#include "engine/Log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

const char kPoolLetters[POOL_COUNT + 1] = " UMEPCSDT";

namespace poolslots {
ScriptObject* g_slots[POOL_COUNT] = {};
}

using poolslots::g_slots;

namespace {
// The stacks of E, C, S and T. Never destroyed, so that objects that die during static
// destruction can still leave them.
std::vector<ScriptObject*>* Stacks()
{
    static std::vector<ScriptObject*>* const stacks = new std::vector<ScriptObject*>[POOL_COUNT];
    return stacks;
}

std::vector<ScriptObject*>& Stack(int index) { return Stacks()[index]; }

bool IsStack(int index) { return index == POOL_E || index == POOL_C || index == POOL_S || index == POOL_T; }

// Shows a stack's top in its slot; for E the entry below becomes P.
void RefreshSlot(int index, const std::vector<ScriptObject*>& stack)
{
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
    // Asked for every push and pop of a pool (a selection binds each candidate): a table of
    // the letters of kPoolLetters in either case, made once.
    static const std::array<int8_t, 256> index = [] {
        std::array<int8_t, 256> table;
        table.fill(POOL_NONE);
        for (int i = 1; i < POOL_COUNT; ++i) {
            const unsigned char up = static_cast<unsigned char>(kPoolLetters[i]);
            table[up] = static_cast<int8_t>(i);
            table[static_cast<unsigned char>(std::tolower(up))] = static_cast<int8_t>(i);
        }
        return table;
    }();
    return index[static_cast<unsigned char>(letter)];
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
        std::vector<ScriptObject*>& stack = Stack(index);
        stack.push_back(object);
        RefreshSlot(index, stack);
    } else {
        g_slots[index] = object;
    }
}

void PopPoolIndex(ScriptObject* object, int index)
{
    if (index <= POOL_NONE || index >= POOL_COUNT || index == POOL_U)
        return;
    if (IsStack(index)) {
        std::vector<ScriptObject*>& stack = Stack(index);
        RemoveLast(stack, object);
        RefreshSlot(index, stack);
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
                RefreshSlot(index, stack);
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

#pragma once
// The eight global pool slots that expressions reach through a letter prefix (U.money,
// E.target). U universe pool, M active mission pool, E parameters of the event being
// handled (a stack), P the event below it, C the caller inside a ":" scope (a stack),
// S the candidate of a selection (a stack), D the dialog pool, T the race tactic pool
// (a stack). A stack's slot shows its most recent entry.

class ScriptObject;

enum PoolIndex : int {
    POOL_NONE = 0,
    POOL_U = 1,
    POOL_M = 2,
    POOL_E = 3,
    POOL_P = 4,
    POOL_C = 5,
    POOL_S = 6,
    POOL_D = 7,
    POOL_T = 8,
    POOL_COUNT = 9
};

// " UMEPCSDT": the letter of each index.
extern const char kPoolLetters[POOL_COUNT + 1];

// 1..8 for a pool letter in either case; 0 (logged) for anything else.
int GetPoolIndex(char letter);
// The same without the log line, for the compiler's prefix test.
int PoolIndexOf(char letter);
// The object in a letter's slot, or null.
ScriptObject* GetPool(char letter);
ScriptObject* GetPoolByIndex(int index);

void PushPool(ScriptObject* object, char letter);
void PopPool(ScriptObject* object, char letter);
// The same by pool index (POOL_NONE and out-of-range indices do nothing).
void PushPoolIndex(ScriptObject* object, int index);
void PopPoolIndex(ScriptObject* object, int index);

// Removes every reference any slot or stack holds to a dying object.
void ForgetPoolObject(ScriptObject* object);
// Empties every slot and stack (start of a test, shutdown).
void ClearPools();

// Keeps a push paired with its pop for the length of a scope.
class PoolScope {
public:
    PoolScope(ScriptObject* object, char letter) : m_object(object), m_letter(letter) { PushPool(object, letter); }
    ~PoolScope() { PopPool(m_object, m_letter); }
    PoolScope(const PoolScope&) = delete;
    PoolScope& operator=(const PoolScope&) = delete;

private:
    ScriptObject* m_object;
    char m_letter;
};

namespace poolslots {
// The slots themselves, read directly by the evaluator.
extern ScriptObject* g_slots[POOL_COUNT];
}

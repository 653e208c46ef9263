#pragma once
// Threads, events and locks: the few synchronisation tools the game uses
// (the music stream's worker thread and the file system's list lock).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr uint32_t P_INFINITE = 0xFFFFFFFFu;

// A critical section. Recursive, like the one it replaces: the owner may enter again.
class PLock {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class PLockGuard {
public:
    explicit PLockGuard(PLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~PLockGuard() { m_lock.Leave(); }
    PLockGuard(const PLockGuard&) = delete;
    PLockGuard& operator=(const PLockGuard&) = delete;

private:
    PLock& m_lock;
};

class PThread;

// An event object. Auto-reset events release one wait and clear themselves;
// manual-reset events stay set until Reset.
class PEvent {
public:
    explicit PEvent(bool manualReset = false, bool initiallySet = false)
        : m_manual(manualReset), m_set(initiallySet) {}
    PEvent(const PEvent&) = delete;
    PEvent& operator=(const PEvent&) = delete;

    void Set();
    void Reset();
    // True when the event was set, false when the timeout ran out (ms, or P_INFINITE).
    bool Wait(uint32_t ms);
    bool IsSet() const;

private:
    friend class PThread;
    bool m_manual;
    bool m_set;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
};

// A worker thread with the one thread message the game posts to it: quit.
class PThread {
public:
    enum WaitResult { WaitEvent, WaitQuit, WaitTimeout };
    using Proc = void (*)(void* arg);

    PThread() = default;
    ~PThread();
    PThread(const PThread&) = delete;
    PThread& operator=(const PThread&) = delete;

    // Starts the thread at once. The stack size is advisory (std::thread picks its own).
    bool Start(Proc proc, void* arg, uint32_t stackSize = 0);
    // Posts the quit message; the worker sees it in WaitEventOrQuit.
    void PostQuit();
    // Waits up to ms for the thread to end. True when it ended (and was joined).
    bool WaitExit(uint32_t ms);

    // Worker side: waits for the event or the quit message, whichever comes first.
    // A posted quit is reported before a set event.
    WaitResult WaitEventOrQuit(PEvent& event, uint32_t ms);

private:
    static void Trampoline(PThread* self, Proc proc, void* arg);

    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_finished{false};
    std::atomic<PEvent*> m_waitingOn{nullptr};
    std::mutex m_exitMutex;
    std::condition_variable m_exitCond;
};

/*
 * Events and a worker thread built on standard mutexes and condition variables. Set stores a flag
 * under the event's mutex, so a wait that begins later still sees it. PostQuit wakes a worker
 * through the event it is waiting on, and the worker must then return from its proc, because both
 * WaitExit and the destructor join it.
 */
#include "platform/PThread.h"

#include <chrono>

void PEvent::Set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    // Two Sets before an auto-reset wait count as one, since the flag holds no number.
    if (m_manual)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void PEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool PEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

bool PEvent::Wait(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_set; };
    if (ms == P_INFINITE)
        m_cond.wait(lock, ready);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(ms), ready))
        return false;
    if (!m_manual)
        m_set = false;
    return true;
}

PThread::~PThread()
{
    if (m_thread.joinable()) {
        PostQuit();
        m_thread.join();
    }
}

void PThread::Trampoline(PThread* self, Proc proc, void* arg)
{
    proc(arg);
    {
        // Taking the lock keeps the flag from changing between WaitExit's check and its sleep,
        // which would lose the notification.
        std::lock_guard<std::mutex> lock(self->m_exitMutex);
        self->m_finished.store(true);
    }
    self->m_exitCond.notify_all();
}

bool PThread::Start(Proc proc, void* arg, uint32_t)
{
    // A worker that has ended but was not joined still blocks a new Start; WaitExit clears that.
    if (m_thread.joinable() || !proc)
        return false;
    m_quit.store(false);
    m_finished.store(false);
    try {
        m_thread = std::thread(Trampoline, this, proc, arg);
    } catch (...) {
        return false;
    }
    return true;
}

void PThread::PostQuit()
{
    m_quit.store(true);
    // Wake the worker if it is waiting on its event right now. If it is about to wait,
    // it checks the quit flag under the event's lock before sleeping.
    if (PEvent* ev = m_waitingOn.load()) {
        // Without this lock the notify could fall between the worker's check and its sleep.
        std::lock_guard<std::mutex> lock(ev->m_mutex);
        ev->m_cond.notify_all();
    }
}

bool PThread::WaitExit(uint32_t ms)
{
    if (!m_thread.joinable())
        return true;
    {
        std::unique_lock<std::mutex> lock(m_exitMutex);
        auto done = [this] { return m_finished.load(); };
        if (ms == P_INFINITE)
            m_exitCond.wait(lock, done);
        else if (!m_exitCond.wait_for(lock, std::chrono::milliseconds(ms), done))
            return false;
    }
    // After a timeout the thread stays joinable, so WaitExit can be called again.
    m_thread.join();
    return true;
}

PThread::WaitResult PThread::WaitEventOrQuit(PEvent& event, uint32_t ms)
{
    m_waitingOn.store(&event);
    std::unique_lock<std::mutex> lock(event.m_mutex);
    auto ready = [&] { return m_quit.load() || event.m_set; };
    bool woke = true;
    if (ms == P_INFINITE)
        event.m_cond.wait(lock, ready);
    else
        woke = event.m_cond.wait_for(lock, std::chrono::milliseconds(ms), ready);
    m_waitingOn.store(nullptr);
    // Quit also outranks a timeout, leaves the event set and persists until the next Start.
    if (m_quit.load())
        return WaitQuit;
    if (!woke)
        return WaitTimeout;
    if (!event.m_manual)
        event.m_set = false;
    return WaitEvent;
}

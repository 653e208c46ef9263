#pragma once
// A disk that fills up, for as long as the object lives: no file of the process grows beyond
// the given size. A write past it fails the way a write to a full disk does (the signal the
// system would send for it is ignored meanwhile), and the limit and the signal's handling are
// as they were again afterwards.

#include <sys/resource.h>

#include <csignal>

namespace testdisk {

class FullDisk {
public:
    explicit FullDisk(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        m_set = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit small = m_old;
        small.rlim_cur = bytes;
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FullDisk()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    // The limit is in force.
    bool Full() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace testdisk

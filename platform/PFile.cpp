#include "platform/PFile.h"

#include "platform/PPath.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// The descriptor goes back to reads and writes that wait for their bytes.
bool Blocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// A regular file opened for reading, or -1. Not blocking in the open itself: a pipe put where
// a file should be would otherwise wait for a writer for ever. It is no regular file and is
// refused right after; a file goes back to reads that wait for their bytes.
int OpenRegularForRead(const char* nativePath)
{
    const int fd = ::open(nativePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Blocking(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool PFile::OpenRead(const char* path)
{
    Close();
    if (!path || !*path)
        return false;
    const int fd = OpenRegularForRead(PPath::ToNative(path).c_str());
    if (fd < 0)
        return false;
    m_fd = fd;
    return true;
}

std::FILE* PFile::OpenNativeStream(const char* nativePath)
{
    if (!nativePath || !*nativePath)
        return nullptr;
    const int fd = OpenRegularForRead(nativePath);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(fd, "rb");
    if (!stream)
        ::close(fd);
    return stream;
}

bool PFile::CreateWrite(const char* path)
{
    Close();
    if (!path || !*path)
        return false;
    std::string native = PPath::ToNative(path);
    // A pipe in the file's place has no reader: the open fails at once instead of waiting.
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    PPath::InvalidateCache();
    if (fd < 0)
        return false;
    if (!Blocking(fd)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void PFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

uint32_t PFile::Read(void* buffer, uint32_t count)
{
    if (m_fd < 0 || !buffer)
        return 0;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t PFile::Write(const void* data, uint32_t count)
{
    if (m_fd < 0 || !data)
        return 0;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, static_cast<const char*>(data) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

bool PFile::Sync()
{
    if (m_fd < 0)
        return false;
    int r;
    do
        r = ::fsync(m_fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool PFile::Seek(int64_t position)
{
    if (m_fd < 0 || position < 0)
        return false;
    return ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) >= 0;
}

int64_t PFile::Tell() const
{
    if (m_fd < 0)
        return -1;
    return static_cast<int64_t>(::lseek(m_fd, 0, SEEK_CUR));
}

int64_t PFile::Size() const
{
    if (m_fd < 0)
        return -1;
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

PMemoryFile::PMemoryFile()
{
    m_fd = ::memfd_create("kestrune", MFD_CLOEXEC);
    if (m_fd >= 0)
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

PMemoryFile::~PMemoryFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

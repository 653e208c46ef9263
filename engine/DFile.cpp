/*
 * Reads files from three sources behind one Read, Seek and Tell: a loose disk file, a byte range
 * of the owner's archive, or a text held in memory, which takes precedence once m_text is set.
 * OpenPath picks the source; for whole texts LoadWhole pulls in the bytes and ExpandIncludes
 * splices in included files, each opened through the owner and so expanded first. The chunk
 * functions work on any source by way of Read and Seek. The tokenizer needs m_text and shares
 * m_textPos and m_line with ReportError, which shows where reading stopped.
 */
#include "engine/DFile.h"

#include "engine/Log.h"
#include "engine/DFileSystem.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The files whose includes are being expanded on this thread, outermost first: a file met
// again among them is an include cycle.
thread_local std::vector<std::string> t_including;

// Gives spellings that differ in case or slashes one key: "fx/a.h" and "FX\a.H" both become
// "FX\A.H".
std::string IncludeKey(const char* path)
{
    std::string key = path;
    for (char& c : key)
        c = c == '/' ? '\\' : FoldAscii(c);
    return key;
}

// Pops on every way out of LoadWhole. Scopes nest like the calls do, so the last entry is the
// scope's own.
struct IncludeScope {
    explicit IncludeScope(std::string key) { t_including.push_back(std::move(key)); }
    ~IncludeScope() { t_including.pop_back(); }
};

// The top byte is widened to unsigned first, as shifting it as an int could reach the sign bit.
// Bytes 10 01 00 00 (hex) give 272.
uint32_t ReadLe32(const uint8_t* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24); }

} // namespace

// ---- Opening and closing ----

bool DFile::OpenPath(const char* path, const char* searchPath, bool wholeText, bool forceDisk, const char* signature,
                     bool zeroRuns)
{
    // The same object serves every candidate of one Open: drop what the last try left.
    std::free(m_text);
    m_text = nullptr;
    m_disk.Close();
    m_stream.Close();
    m_stream.m_windowEnd = 0;
    m_size = 0;
    m_textPos = 0;
    m_dataStart = 0;
    m_includeFailure = false;
    m_refused = false;

    if (!path || std::strlen(path) >= MaxPath)
        return false;
    std::strcpy(m_path, path);
    // Without an owner there is no archive to search, and a signature means a scrambled file on
    // disk, so both force disk mode.
    m_diskMode = forceDisk || !m_owner || m_owner->IsLooseFiles() || signature;

    if (signature) {
        // A scrambled disk file, decoded whole (its signature stays at the start of the text).
        if (!m_stream.OpenRead(path, signature, false, true, zeroRuns))
            return false;
        m_stream.Seek(0);
        std::vector<char> decoded;
        char chunk[4096];
        uint32_t got;
        while ((got = m_stream.Read(chunk, sizeof(chunk))) > 0) {
            // Tested before the chunk is added, so the decoded text does not grow past
            // MaxTextSize.
            if (decoded.size() + got > MaxTextSize) {
                m_stream.Close();
                return Refuse("too large to be a text of the game", decoded.size() + got);
            }
            decoded.insert(decoded.end(), chunk, chunk + got);
        }
        m_stream.Close();
        m_text = static_cast<char*>(std::malloc(decoded.size() + 1));
        if (!m_text)
            return Refuse("no memory to hold it", decoded.size());
        std::memcpy(m_text, decoded.data(), decoded.size());
        m_size = static_cast<uint32_t>(decoded.size());
        m_text[m_size] = 0;
        // Reading starts behind the signature, or at the end if the text is shorter than it. This
        // branch returns without expanding includes, even when wholeText is set.
        m_textPos = std::min<uint32_t>(static_cast<uint32_t>(std::strlen(signature)), m_size);
        m_line = 1;
        return true;
    }

    if (m_diskMode) {
        if (!m_disk.OpenRead(path))
            return false;
        int64_t size = m_disk.Size();
        if (size < 0) {
            m_disk.Close();
            return false;
        }
        if (size > 0xFFFFFFFFll) {
            m_disk.Close();
            return Refuse("too large to be a file of the game", uint64_t(size));
        }
        m_size = static_cast<uint32_t>(size);
    } else {
        DArchiveNode* node = m_owner->Find(path);
        if (!node || node->m_isDir)
            return false;
        // Every archived file has its own handle and stream on the archive.
        if (!m_stream.OpenRead(m_owner->ArchivePath(), m_owner->Signature(), false, true, false))
            return false;
        m_dataStart = m_owner->DataStart() + node->m_offset;
        m_size = node->m_size;
        // Positions on this stream count from the start of the archive: data at 5000 with a size
        // of 300 ends at 5300. Seek(0) relies on m_dataStart and m_size being set already.
        m_stream.m_windowEnd = m_dataStart + m_size;
        Seek(0);
    }

    if (!wholeText)
        return true;
    return LoadWhole(searchPath, forceDisk);
}

// Copies the bytes, so the caller keeps its own buffer; null bytes are accepted with size 0.
// Includes in the text are not expanded.
DFile* DFile::FromText(const char* path, const char* bytes, uint32_t size)
{
    if (!path || std::strlen(path) >= MaxPath || (!bytes && size) || size > MaxTextSize)
        return nullptr;
    void* memory = std::calloc(1, sizeof(DFile));
    char* text = static_cast<char*>(std::malloc(size_t(size) + 1));
    if (!memory || !text) {
        std::free(memory);
        std::free(text);
        return nullptr;
    }
    DFile* file = new (memory) DFile();
    std::strcpy(file->m_path, path);
    if (size)
        std::memcpy(text, bytes, size);
    text[size] = 0;
    file->m_text = text;
    file->m_size = size;
    file->m_diskMode = true;
    file->m_line = 1;
    return file;
}

bool DFile::LoadWhole(const char* searchPath, bool forceDisk)
{
    std::string key = IncludeKey(m_path);
    // The file's own key is not in the list yet, so a match means an outer file is still being
    // expanded: when A includes B and B includes A, the second A stops here.
    if (static_cast<int>(t_including.size()) >= MaxIncludeDepth ||
        std::find(t_including.begin(), t_including.end(), key) != t_including.end()) {
        LogPrint("***** include loop or nesting too deep at \"%s\"", m_path);
        m_includeFailure = true;
        return false;
    }
    if (m_size > MaxTextSize)
        return Refuse("too large to be a text of the game", m_size);
    m_text = static_cast<char*>(std::malloc(m_size + 1));
    if (!m_text)
        return Refuse("no memory to hold it", m_size);
    char* text = m_text;
    m_text = nullptr; // so that Read takes the bytes from the file
    uint32_t got = Read(text, m_size);
    m_text = text;
    // A short read shortens the text, so the unfilled end of the buffer is never taken for
    // content.
    m_size = got;
    m_text[m_size] = 0;
    // The whole text is in memory: the file itself is no longer needed.
    m_disk.Close();
    m_stream.Close();

    IncludeScope scope(key);
    return ExpandIncludes(searchPath, forceDisk);
}

// Returns false so that callers can return its result directly. m_refused tells a file that was
// turned down from one that could not be opened.
bool DFile::Refuse(const char* why, uint64_t size)
{
    m_disk.Close();
    m_stream.Close();
    m_refused = true;
    LogPrint("***** file not read: \"%s\", %llu bytes, %s", m_path, static_cast<unsigned long long>(size), why);
    return false;
}

void DFile::FailAt(uint32_t position)
{
    m_textPos = std::min(position, m_size);
    m_line = 1 + static_cast<uint32_t>(std::count(m_text, m_text + m_textPos, '\n'));
}

bool DFile::ExpandIncludes(const char* searchPath, bool forceDisk)
{
    static const char Directive[] = "#include";
    // Set in advance so that each early return below reports an include failure; cleared only when
    // the whole text is done.
    m_includeFailure = true;
    uint32_t i = 0;
    while (i < m_size) {
        // The directive matches in either case and anywhere in the text, also within a comment.
        // The length test keeps the comparison inside the text.
        if (m_size - i < 8 || m_text[i] != '#' || strncasecmp(m_text + i, Directive, 8) != 0) {
            ++i;
            continue;
        }
        uint32_t j = i + 8;
        while (j < m_size && IsBlank(m_text[j]))
            ++j;
        if (j >= m_size || m_text[j] != '"') {
            FailAt(j);
            return false;
        }
        uint32_t nameStart = ++j;
        for (;;) {
            // The name must close on its own line and may have at most MaxPath - 2 characters.
            if (j >= m_size || m_text[j] == '\r' || m_text[j] == '\n' || j - nameStart >= MaxPath - 1) {
                FailAt(j);
                return false;
            }
            if (m_text[j] == '"')
                break;
            ++j;
        }
        std::string name(m_text + nameStart, j - nameStart);
        uint32_t after = j + 1;
        DFile* included = m_owner ? m_owner->Open(name.c_str(), searchPath, true, forceDisk, nullptr, false) : nullptr;
        if (!included) {
            FailAt(after);
            return false;
        }
        // Summed in 64 bits so it cannot wrap before the limit test. A 14-character directive at
        // 10 in a 100-byte text, replaced by 50 bytes, gives 10 + 50 + 76 = 136, and the scan goes
        // on at 60.
        uint64_t grown = uint64_t(i) + included->m_size + (m_size - after);
        char* text = grown <= MaxTextSize ? static_cast<char*>(std::malloc(grown + 1)) : nullptr;
        if (!text) {
            DFileCloser()(included);
            FailAt(after);
            return false;
        }
        std::memcpy(text, m_text, i);
        std::memcpy(text + i, included->m_text, included->m_size);
        std::memcpy(text + i + included->m_size, m_text + after, m_size - after);
        text[grown] = 0;
        std::free(m_text);
        m_text = text;
        m_size = static_cast<uint32_t>(grown);
        // The inserted text has had its own includes expanded: never scan it again.
        i += included->m_size;
        DFileCloser()(included);
    }
    m_includeFailure = false;
    m_textPos = 0;
    m_line = 1;
    return true;
}

// Clearing the owner after unlinking makes a second Close harmless to the owner's list.
void DFile::Close()
{
    std::free(m_text);
    m_text = nullptr;
    m_disk.Close();
    m_stream.Close();
    if (m_owner) {
        m_owner->Unlink(m_owner->m_files, this);
        m_owner = nullptr;
    }
}

// ---- Reading ----

uint32_t DFile::Read(void* buffer, uint32_t count)
{
    if (!buffer)
        return 0;
    if (m_text) {
        // A short count at the end is not an error. Seek and FailAt keep m_textPos within m_size,
        // so the subtraction cannot wrap.
        uint32_t n = std::min(count, m_size - m_textPos);
        std::memcpy(buffer, m_text + m_textPos, n);
        m_textPos += n;
        return n;
    }
    if (m_diskMode)
        return m_disk.Read(buffer, count);
    return m_stream.Read(buffer, count);
}

void DFile::Seek(uint32_t position)
{
    if (m_text)
        m_textPos = std::min(position, m_size);
    else if (m_diskMode)
        m_disk.Seek(position);
    else
        m_stream.Seek(m_dataStart + std::min(position, m_size));
}

uint32_t DFile::Tell()
{
    if (m_text)
        return m_textPos;
    if (m_diskMode) {
        int64_t pos = m_disk.Tell();
        return pos < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(pos, 0xFFFFFFFFll));
    }
    return m_stream.Position() - m_dataStart;
}

// ---- RIFF chunks ----

bool DFile::ReadChunkHeader(char id[5], uint32_t* size, uint32_t* remaining)
{
    // The caller's count loses the 8 header bytes and the whole body at once: 100 left and a chunk
    // of 20 leave 72. A failed call may already have lowered it.
    if (remaining && *remaining < 4)
        return false;
    if (Read(id, 4) != 4)
        return false;
    id[4] = 0;
    if (remaining) {
        *remaining -= 4;
        if (*remaining < 4)
            return false;
    }
    uint8_t b[4];
    if (Read(b, 4) != 4)
        return false;
    *size = ReadLe32(b);
    if (remaining) {
        *remaining -= 4;
        if (*remaining < *size)
            return false;
        *remaining -= *size;
    }
    return true;
}

bool DFile::FindChunk(const char* id, uint32_t* size, uint32_t* remaining)
{
    char got[5];
    while (ReadChunkHeader(got, size, remaining)) {
        if (std::strcmp(got, id) == 0)
            return true;
        // The header call has already taken the body off remaining; passing it here would count
        // the body twice.
        if (!Skip(*size, nullptr))
            return false;
    }
    return false;
}

// The count is lowered only after a full read, and here it has to cover the bytes being read, such
// as a chunk's own size.
bool DFile::ReadChunkData(void* buffer, uint32_t count, uint32_t* remaining)
{
    if (remaining && *remaining < count)
        return false;
    if (Read(buffer, count) != count)
        return false;
    if (remaining)
        *remaining -= count;
    return true;
}

bool DFile::Skip(uint32_t count, uint32_t* remaining)
{
    if (remaining && *remaining < count)
        return false;
    // Added in 64 bits and capped, so a huge count cannot wrap round to an earlier position. In a
    // text or an archived file Seek then stops at the end, and the skip still returns true.
    uint64_t target = uint64_t(Tell()) + count;
    Seek(static_cast<uint32_t>(std::min<uint64_t>(target, 0xFFFFFFFFull)));
    if (remaining)
        *remaining -= count;
    return true;
}

// ---- Tokenizer ----

void DFile::SkipLineEnd()
{
    // CR LF, or a lone LF or CR.
    if (m_textPos < m_size && m_text[m_textPos] == '\r')
        ++m_textPos;
    // Tested after the CR, not instead of it, so CR LF counts as one line.
    if (m_textPos < m_size && m_text[m_textPos] == '\n')
        ++m_textPos;
    ++m_line;
}

bool DFile::SkipLine()
{
    if (!m_text)
        return false;
    while (m_textPos < m_size && m_text[m_textPos] != '\r' && m_text[m_textPos] != '\n')
        ++m_textPos;
    SkipLineEnd();
    return true;
}

// Moves past blanks and comments but leaves the found character unread. It is returned unsigned,
// so bytes above 127 stay distinct from the -1 for the end.
int DFile::PeekTokenChar()
{
    if (!m_text)
        return -1;
    for (;;) {
        while (m_textPos < m_size && IsBlank(m_text[m_textPos])) {
            if (m_text[m_textPos] == '\n')
                ++m_line;
            ++m_textPos;
        }
        if (m_textPos >= m_size)
            return -1;
        if (m_textPos + 1 < m_size && m_text[m_textPos] == '/' && m_text[m_textPos + 1] == '/') {
            SkipLine();
            continue;
        }
        if (m_textPos + 1 < m_size && m_text[m_textPos] == '/' && m_text[m_textPos + 1] == '*') {
            m_textPos += 2;
            // Comments do not nest, and one without a closing mark runs to the end of the text,
            // which then gives -1.
            while (m_textPos < m_size) {
                if (m_textPos + 1 < m_size && m_text[m_textPos] == '*' && m_text[m_textPos + 1] == '/') {
                    m_textPos += 2;
                    break;
                }
                if (m_text[m_textPos] == '\n')
                    ++m_line;
                ++m_textPos;
            }
            continue;
        }
        return static_cast<uint8_t>(m_text[m_textPos]);
    }
}

// Only blanks end a token, so "a//b" is one token. One too long for out is cut but consumed whole:
// "radius" with a cap of 4 gives "rad".
bool DFile::NextToken(char* out, size_t cap)
{
    if (PeekTokenChar() < 0)
        return false;
    size_t n = 0;
    while (m_textPos < m_size && !IsBlank(m_text[m_textPos])) {
        if (out && n + 1 < cap)
            out[n++] = m_text[m_textPos];
        ++m_textPos;
    }
    if (out && cap)
        out[n] = 0;
    return true;
}

// Returns the rest of the current line, leading blanks included when called after a token. An
// empty line is a success with an empty string.
bool DFile::ReadTextLine(char* out, size_t cap)
{
    if (!m_text || m_textPos >= m_size)
        return false;
    size_t n = 0;
    while (m_textPos < m_size && m_text[m_textPos] != '\r' && m_text[m_textPos] != '\n') {
        if (out && n + 1 < cap)
            out[n++] = m_text[m_textPos];
        ++m_textPos;
    }
    if (out && cap)
        out[n] = 0;
    SkipLineEnd();
    return true;
}

void DFile::ReportError()
{
    LogPrint("***** error in file \"%s\", line %u", m_path, m_line);
    if (!m_text)
        return;
    constexpr uint32_t MaxLine = 511;
    uint32_t pos = std::min(m_textPos, m_size);
    uint32_t start = pos;
    while (start > 0 && m_text[start - 1] != '\n')
        --start;
    uint32_t end = start;
    while (end < m_size && m_text[end] != '\r' && m_text[end] != '\n' && end - start < MaxLine)
        ++end;
    std::string line(m_text + start, end - start);

    // The marker: blanks under earlier characters, "^" under the token just read.
    uint32_t tokenStart = pos;
    while (tokenStart > start && !IsBlank(m_text[tokenStart - 1]))
        --tokenStart;
    std::string marker;
    // Blanks are copied as they are so that tabs keep the columns aligned. For "size 12x" with
    // reading stopped at 8, the token starts at 5, giving five blanks and "^^^".
    for (uint32_t k = start; k < pos && k - start < MaxLine; ++k) {
        char c = m_text[k];
        marker += IsBlank(c) ? c : (k >= tokenStart ? '^' : ' ');
    }
    LogIndent();
    LogPrint("%s", line.c_str());
    LogPrint("%s", marker.c_str());
    LogUnindent();
}

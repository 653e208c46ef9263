#pragma once
// One open file of the virtual file system: a window into the archive, a loose disk file, or
// a whole file loaded into memory with its #include directives expanded, which then feeds the
// tokenizer of the text formats.

#include "engine/DStream.h"
#include "platform/PFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class DFileSystem;

class DFile {
public:
    static constexpr int MaxPath = 260;
    // Includes nest at most this deep; a file that includes itself, directly or through
    // others, fails to open.
    static constexpr int MaxIncludeDepth = 32;
    // A whole text never grows beyond this by its includes.
    static constexpr uint32_t MaxTextSize = 64u << 20;

    // Opens one candidate path. The file comes from the disk when forceDisk is set, the file
    // system holds loose files, or a signature is given; otherwise from the archive.
    // signature: the file is a scrambled stream read whole and decoded (no include expansion;
    // the text position starts after the signature). wholeText: the file is loaded into memory
    // and its #include "name" directives are expanded (looked up with searchPath).
    bool OpenPath(const char* path, const char* searchPath, bool wholeText, bool forceDisk, const char* signature,
                  bool zeroRuns);
    // A text held in memory alone, under a path for its messages: the bytes are copied as
    // they are (no include expansion) and followed by a terminating zero. Null when there is
    // no memory for it. End it with Close and free (or hold it in a DFilePtr).
    static DFile* FromText(const char* path, const char* bytes, uint32_t size);
    // Frees the text, closes the file and unlinks it from its file system. The object itself
    // is then freed by the caller (free).
    void Close();

    // Bytes read: from the loaded text, the disk file or the archive window.
    uint32_t Read(void* buffer, uint32_t count);
    // Moves to a position (clamped to the end for text and archive entries).
    void Seek(uint32_t position);
    uint32_t Tell();
    uint32_t Size() const { return m_size; }
    const char* Path() const { return m_path; }

    // RIFF chunks. remaining: the caller's budget of bytes left in the enclosing chunk, or
    // null for none; every step checks and lowers it.
    bool ReadChunkHeader(char id[5], uint32_t* size, uint32_t* remaining);
    bool FindChunk(const char* id, uint32_t* size, uint32_t* remaining);
    bool ReadChunkData(void* buffer, uint32_t count, uint32_t* remaining);
    bool Skip(uint32_t count, uint32_t* remaining);

    // The loaded text (wholeText or signature opens), null otherwise; Size() bytes, followed
    // by a terminating zero.
    const char* Text() const { return m_text; }
    uint32_t TextPosition() const { return m_textPos; }
    void SetTextPosition(uint32_t position) { m_textPos = position < m_size ? position : m_size; }
    uint32_t Line() const { return m_line; }
    void SetLine(uint32_t line) { m_line = line; }

    // ---- Tokenizer of the text formats ----

    // The next blank-separated token, "//" and "/* */" comments skipped and line feeds
    // counted; false when no text is loaded or only blanks and comments remain. A token
    // longer than the room (cap bytes including the terminating zero) is cut to fit; the
    // position still moves past all of it.
    bool NextToken(char* out, size_t cap = 256);
    // Moves past blanks and comments as NextToken does and returns the first character of
    // the next token without taking it; -1 when no text is loaded or none remains.
    int PeekTokenChar();
    // Moves past the next carriage return (and its line feed) and counts a line.
    bool SkipLine();
    // Copies the rest of the line (up to the carriage return; cut to cap - 1 characters).
    bool ReadTextLine(char* out, size_t cap = 512);
    // Logs "***** error in file ..." with the current line and a marker under the last token.
    void ReportError();

    // Reads one byte of the file (any mode); false at the end.
    bool ReadChar(char* out) { return Read(out, 1) == 1; }

    DFileSystem* m_owner = nullptr;
    DFile* m_prev = nullptr;
    DFile* m_next = nullptr;

private:
    friend class DFileSystem;
    bool LoadWhole(const char* searchPath, bool forceDisk);
    bool ExpandIncludes(const char* searchPath, bool forceDisk);
    void FailAt(uint32_t position);
    void SkipLineEnd();
    bool Refuse(const char* why, uint64_t size);

    char m_path[MaxPath] = {};
    uint32_t m_size = 0;
    bool m_includeFailure = false;
    bool m_refused = false;
    uint32_t m_line = 0;
    bool m_diskMode = false;
    PFile m_disk;
    DStream m_stream;
    uint32_t m_dataStart = 0;
    char* m_text = nullptr;
    uint32_t m_textPos = 0;
};

// Closes and frees a file of the file system: for std::unique_ptr.
struct DFileCloser {
    void operator()(DFile* file) const
    {
        if (file) {
            file->Close();
            std::free(file);
        }
    }
};
using DFilePtr = std::unique_ptr<DFile, DFileCloser>;

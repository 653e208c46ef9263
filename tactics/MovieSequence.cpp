/*
 * Plays movies laid end to end on one time line, kept as a linked list whose entries record when
 * each begins and ends. Load reads a file, has Parse extract the names and passes them one by one
 * to Add, which builds a movie and appends it where the previous one stopped. Update moves the
 * clock and drives the current movie, calling Seek to select another entry when the time crosses a
 * boundary or loops. Render draws nothing until Update or Seek has chosen a current movie. The
 * list owns its movies until Clear deletes them.
 */
#include "tactics/MovieSequence.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "tactics/TMovie.h"

#include <algorithm>
#include <vector>

MovieSequence::~MovieSequence() { Clear(); }

bool MovieSequence::Parse(const char* text, size_t size, std::vector<std::string>* names, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    unsigned line = 1;
    size_t i = 0;
    while (i < size) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '*') {
            // Stops on the line break without consuming it, so the main loop still counts the
            // line.
            while (i < size && text[i] != '\n')
                ++i;
        } else if (c == '"') {
            ++i;
            std::string name;
            while (i < size && text[i] != '"') {
                // A name may not span lines, which also keeps the line number in the error
                // messages correct.
                if (text[i] == '\n' || text[i] == '\r' || text[i] == 0)
                    return fail("line " + std::to_string(line) + ": the name has no closing quote");
                name += text[i++];
            }
            if (i >= size)
                return fail("line " + std::to_string(line) + ": the name has no closing quote");
            ++i;
            if (name.empty())
                return fail("line " + std::to_string(line) + ": an empty movie name");
            if (name.size() > MaxName)
                return fail("line " + std::to_string(line) + ": a movie name longer than " + std::to_string(MaxName) +
                            " characters");
            if (names)
                names->push_back(name);
        } else {
            return fail("line " + std::to_string(line) + ": text outside quotes (names are written \"name\")");
        }
    }
    return true;
}

bool MovieSequence::Load(DEfxBase* sequenceOwner, const char* name)
{
    // Stored even for a null name, because Add hands it to each movie it creates later.
    owner = sequenceOwner;
    if (!name)
        return true;
    const std::string path = std::string(name) + ".msq";
    DFilePtr file(g_FileSystem ? g_FileSystem->Open(path.c_str(), nullptr, false, false, nullptr, false) : nullptr);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    if (file->Size() > MaxFileSize) {
        error = path + " is larger than 1 MiB";
        return false;
    }
    std::vector<char> text(file->Size());
    // An empty file skips the read and parses to no names, so it loads as an empty sequence.
    if (!text.empty() && file->Read(text.data(), uint32_t(text.size())) != text.size()) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<std::string> names;
    std::string why;
    if (!Parse(text.data(), text.size(), &names, &why)) {
        error = path + ", " + why;
        return false;
    }
    // The names are relative to the folder of the sequence file.
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (const std::string& n : names)
        if (!Add((folder + n).c_str())) {
            error = path + ": " + error;
            return false;
        }
    return true;
}

bool MovieSequence::Add(const char* meshName)
{
    auto* movie = new TMovie();
    // The movie is initialised before it is linked, so a failure leaves the list and the total
    // unchanged.
    if (!movie->Init(owner, meshName)) {
        error = std::string(meshName ? meshName : "") + ": " + movie->error;
        LogPrint("movie sequence: %s", error.c_str());
        delete movie;
        return false;
    }
    auto* node = new Node();
    node->entry.start = total;
    // Movies lasting 4 and 6 seconds cover 0 to 4 and 4 to 10.
    node->entry.end = total + (movie->end - movie->start);
    node->entry.movie = movie;
    node->previous = last;
    if (last)
        last->next = node;
    else
        first = node;
    last = node;
    ++count;
    total = node->entry.end;
    return true;
}

void MovieSequence::Seek(float t)
{
    if (!first)
        return;
    t = std::clamp(t, 0.0f, total);
    time = t;
    Node* n = first;
    // An end time belongs to the next entry: with those movies, 4 selects the second. No entry
    // ends after the total itself, so that time falls back to the last one.
    while (n && !(n->entry.end > t))
        n = n->next;
    if (!n)
        n = last;
    // Converts sequence time to the movie's own time. At 5, an entry starting at 4 whose movie
    // starts at 2 is set to 3.
    n->entry.movie->Seek(t - n->entry.start + n->entry.movie->start);
    if (n != current) {
        n->entry.movie->StopEffects();
        current = n;
    }
}

void MovieSequence::Update(float dt)
{
    // 1.-2.
    if (!first)
        return;
    if (!current)
        Seek(0.0f);
    if (paused)
        dt = 0.0f;
    // 3.
    const float x = time + dt;
    if (x < total) {
        if (x >= current->entry.end)
            Seek(x);
        time = x;
    } else if (paused || !loop) {
        // Only the remaining time is played: with a total of 10, time 9.9 and a step of 0.3, the
        // movie advances 0.1. A sequence paused at its end comes here too, so it neither loops nor
        // sets ended.
        dt = total - time;
        if (!paused)
            ended = true;
        time = total;
    } else {
        Seek(0.0f);
        time = 0.0f;
        dt = 0.0f;
    }
    // 4.
    TMovie* movie = current->entry.movie;
    movie->paused = paused;
    movie->Update(dt);
}

void MovieSequence::Render()
{
    if (current)
        current->entry.movie->Render();
}

void MovieSequence::Clear()
{
    while (first) {
        Node* n = first;
        first = n->next;
        delete n->entry.movie;
        delete n;
    }
    last = nullptr;
    current = nullptr;
    count = 0;
    total = 0.0f;
    time = 0.0f;
}

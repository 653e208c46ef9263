#pragma once
// Several movie meshes played back to back on one time line. A sequence is read from a
// ".msq" file: double-quoted movie mesh names (without ".msh"), separated by blanks and line
// breaks, each taken relative to the folder of the ".msq" file; "*" outside the quotes
// starts a comment to the end of the line. For example:
//
//   * The arrival at Sarn.
//   "movie_arrival_a"
//   "movie_arrival_b"
//
// The view that plays a sequence updates and renders it, sets loop and paused directly,
// seeks in it and reads ended.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DEfxBase;
class TMovie;

class MovieSequence {
public:
    struct Entry {
        float start = 0.0f;
        float end = 0.0f;
        TMovie* movie = nullptr;
    };
    struct Node {
        Node* previous = nullptr;
        Node* next = nullptr;
        Entry entry;
    };
    static constexpr size_t MaxName = 259;
    // A sequence file larger than this is not read.
    static constexpr size_t MaxFileSize = 1u << 20;

    MovieSequence() = default;
    ~MovieSequence();
    MovieSequence(const MovieSequence&) = delete;
    MovieSequence& operator=(const MovieSequence&) = delete;

    // Stores the owner; a null name gives an empty sequence. Otherwise reads name + ".msq"
    // and adds its movies. False, with error set, when the file cannot be opened or read,
    // or a movie fails.
    bool Load(DEfxBase* owner, const char* name);
    // The names of a ".msq" text in file order. False, with a reason, on an unclosed quote,
    // an empty or overlong name, or text outside quotes that is no comment.
    static bool Parse(const char* text, size_t size, std::vector<std::string>* names, std::string* error);
    // Builds the movie of the mesh name and appends it to the time line.
    bool Add(const char* meshName);
    void Seek(float t);
    void Update(float dt);
    void Render();
    // Deletes every movie and entry.
    void Clear();

    bool Empty() const { return count == 0; }
    TMovie* CurrentMovie() const { return current ? current->entry.movie : nullptr; }

    DEfxBase* owner = nullptr;
    bool loop = false;
    bool paused = false;
    bool ended = false;
    Node* first = nullptr;
    Node* last = nullptr;
    int32_t count = 0;
    Node* current = nullptr;
    float total = 0.0f;
    float time = 0.0f;
    std::string error;
};

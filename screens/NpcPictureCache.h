#pragma once
// The application's cache of NPC portraits. Every NPC (0..69) has an animated portrait of 69
// picture files "npc\NNN\FFF" and a still picture "npc\NNN\still". The cache keeps up to ten
// whole animations, replacing the least asked-for one, plus a ring of 40 first frames (for
// lists) and a ring of three stills, so that a portrait shown again does not reload.

#include <cstddef>
#include <cstdint>
#include <vector>

class DSpace;
class DTexture;

// One loaded animation: the 69 frames in order, null where a file is missing.
class NpcPictureSet {
public:
    static constexpr int kFrames = 69;

    explicit NpcPictureSet(DSpace* space) : renderer(space) {}
    ~NpcPictureSet();
    NpcPictureSet(const NpcPictureSet&) = delete;
    NpcPictureSet& operator=(const NpcPictureSet&) = delete;

    // Drops the frames held and loads the 69 frames of the NPC.
    void Load(int npcNumber);
    void FreeFrames();

    std::vector<DTexture*> frames;
    int32_t npc = -1; // -1: empty
    DSpace* renderer = nullptr;
    int32_t lastLoaded = -1; // index of the last frame that loaded
};

class NpcPictureCache {
public:
    static constexpr int kSets = 10;
    static constexpr int kNpcs = 70;
    static constexpr int kFirstFrames = 40;
    static constexpr int kStills = 3;

    explicit NpcPictureCache(DSpace* space);
    ~NpcPictureCache();
    NpcPictureCache(const NpcPictureCache&) = delete;
    NpcPictureCache& operator=(const NpcPictureCache&) = delete;

    // The NPC's animation, loaded into the least used set when it is not held. Never null;
    // numbers outside 0..69 get an empty set of their own that is never cached.
    NpcPictureSet* GetAnimated(int npc);
    // Frame 0 of the NPC from the ring of first frames; null when the file is missing.
    DTexture* GetFirstFrame(int npc);
    // The NPC's still picture from the ring of stills; null when the file is missing.
    DTexture* GetStill(int npc);

    // "npc\NNN\FFF" and "npc\NNN\still".
    static void FrameName(char* out, size_t size, int npc, int frame);
    static void StillName(char* out, size_t size, int npc);

    DSpace* renderer = nullptr;
    NpcPictureSet* sets[kSets] = {};
    int32_t uses[kNpcs] = {};
    DTexture* firstFrames[kFirstFrames] = {};
    DTexture* stills[kStills] = {};
    int32_t firstFrameNext = 0;
    int32_t firstFrameNpc[kFirstFrames] = {};
    int32_t stillNpc[kStills] = {};
    int32_t stillNext = 0;

private:
    NpcPictureSet outOfRange{nullptr}; // answer for numbers the game never asks for
};

#pragma once
// Where the ships of a tactical scene are: the scene's ships filed by their centres in a
// uniform grid, for the questions of a tick that only concern the ships near a point (the
// large ships a small one shipNodes behind, the ships a steering ship keeps clear of), so that
// they need not walk every ship or every node.
//
// A grid files either every ship node of the scene above a radius, in the order of the node
// list, or the solid ships of the scene's ship list (those that push others aside; a
// navigation point or a static object pushes no one), in that list's order; answers come in
// that order, so that sums over an answer add up exactly as over a walk of every ship. Ships are
// filed anew on the first question after a ship came or went, and placed in their cells anew
// after a question reached further than a cell, once the ships moved on by more than half a
// cell, or once most of them moved since and the distance moved reaches a quarter of the
// question's reach (which would otherwise bring in ever more ships beyond the reach). Cells
// are at least as large as the reach (a question spans at most four along each axis, with
// the ships' drift since placing); the cells of one row along z follow each other in the
// sorted cells, so that a question looks each row up once and reads it through. In between,
// each ship tells the grids where its centre went after its update (Moved): every question
// looks into the cells as far as its reach and the largest distance a ship moved since the
// ships were placed, and measures each ship there where it last said it is, so that ships
// that drifted out of reach since they were placed are left out. An answer may hold ships
// beyond the reach by a rounding (the caller measures the distance itself) but never misses
// one within it.

#include "platform/PMath.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TScene;
class TShip;

class TShipGrid {
public:
    enum Filing {
        kNodes,      // every ship node of the scene above the radius, in node order
        kSolidShips, // the solid ships of the scene's ship list, in its order (a ship's
                     // solidity changes only with its object type, which files the ships anew)
    };
    // slot: which of the ship's grid places this grid uses (0 or 1).
    TShipGrid(int slot, Filing filing) : slot_(slot), filing_(filing) {}

    // Only ship nodes whose radius is above this are filed (all of them by default; the solid
    // ships of the ship list are filed whatever their radius).
    void SetMinRadius(float r);
    // A ship came or went, a craft got its shot or a ship began to blow up (or the scene was read from a save): the
    // next question files the ships anew.
    void Invalidate() { filed_ = false; }
    // A ship goes: the grid lets go of it.
    void Forget(TShip* ship);
    // A ship's centre after its update.
    void Moved(TShip* ship);
    // The filed ships whose centre may lie within reach of the point, in filing order; with
    // wrecks, also every ship that was blowing up (damage stage 3) when filed, wherever it
    // is. The list stays valid until the next question.
    // With perRadius, each ship's own reach grows by perRadius x its radius (a question about
    // the ships whose spheres touch the point).
    const std::vector<TShip*>& Near(TScene* scene, const PVector3& point, float reach, bool wrecks = false,
                                    float perRadius = 0.0f);
    // The ships (of the node list or the ship list, whatever their radius or solidity) that were
    // crafts when filed (a shot of their own or a boat kind), in filing order: a ship becomes a craft
    // only as it is made, so the list holds every craft of the scene.
    const std::vector<TShip*>& Crafts(TScene* scene);

private:
    struct Entry {
        TShip* ship;
        PVector3 placed; // where its cell was chosen
        PVector3 now;    // where it said it is since (Moved)
        float radius; // the ship's, as of its filing, placing or last move (a ship's radius
                      // changes only as it is prepared, which files the ships anew)
        uint32_t cell; // its place in cells_ (once placed)
    };
    // A ship's place in the sorted cells, with a copy of where it said it is, its radius and
    // whether the grid still holds it: a question reads the cells of a row one after the
    // other and nothing else until a ship is near.
    struct Cell {
        uint64_t key;
        uint32_t entry; // index into entries_, which are in filing order
        float radius;
        PVector3 now;
        uint32_t held;
        bool operator<(const Cell& o) const { return key < o.key || (key == o.key && entry < o.entry); }
    };
    static Cell FirstOf(uint64_t key) { return {key, 0, 0.0f, PVector3{}, 0}; }
    void File(TScene* scene);
    void Place();
    bool Holds(const TShip* ship) const;
    int32_t CellOf(float v) const;
    static uint64_t Key(int32_t x, int32_t y, int32_t z);

    int slot_;
    Filing filing_;
    std::vector<Entry> entries_;
    std::vector<Cell> cells_; // sorted by key, then by entry
    std::vector<TShip*> crafts_;
    std::vector<uint32_t> wrecks_; // entries blowing up when filed
    std::vector<uint32_t> found_;
    std::vector<TShip*> answer_;
    float cellSize_ = 1024.0f;
    float slack_ = 0.0f; // the largest distance a filed ship moved since the ships were placed
    size_t movesSincePlaced_ = 0; // ships that told the grid where they went since then
    float largestRadius_ = 0.0f;
    float minRadius_ = -1.0f;
    bool filed_ = false;  // the ships filed are the scene's
    bool placed_ = false; // the cells hold the ships' places
    bool cellsOfFiling_ = false; // the cells are those of the ships filed (placed at least once)
};

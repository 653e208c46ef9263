#include "tactics/TShipGrid.h"

#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cmath>

namespace {

// The cell key of ships without a finite place (the keys of real cells use 63 bits).
constexpr uint64_t kNowhere = ~uint64_t(0);

float Distance(const PVector3& a, const PVector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

} // namespace

int32_t TShipGrid::CellOf(float v) const
{
    // Far-off ships (a broken position) share the outermost cells.
    const float c = std::floor(v / cellSize_);
    return int32_t(std::clamp(c, -1000000.0f, 1000000.0f));
}

uint64_t TShipGrid::Key(int32_t x, int32_t y, int32_t z)
{
    const auto part = [](int32_t v) { return uint64_t(uint32_t(v + (1 << 20)) & 0x1FFFFFu); };
    return (part(x) << 42) | (part(y) << 21) | part(z);
}

void TShipGrid::SetMinRadius(float r)
{
    if (r != minRadius_)
        filed_ = false;
    minRadius_ = r;
}

bool TShipGrid::Holds(const TShip* ship) const
{
    const int32_t i = ship->gridEntry[slot_];
    return i >= 0 && size_t(i) < entries_.size() && entries_[size_t(i)].ship == ship;
}

void TShipGrid::File(TScene* scene)
{
    for (Entry& e : entries_)
        if (e.ship)
            e.ship->gridEntry[slot_] = -1;
    entries_.clear();
    crafts_.clear();
    wrecks_.clear();
    largestRadius_ = 0.0f;
    auto file = [this](TShip* ship) {
        if (ship->boatShot || ship->boatKind != 0)
            crafts_.push_back(ship);
        if (filing_ == kNodes ? !(ship->radius > minRadius_) : !ship->Can(CapSolid))
            return;
        ship->gridEntry[slot_] = int32_t(entries_.size());
        entries_.push_back({ship, PVector3{}, PVector3{}, ship->radius, 0});
        largestRadius_ = std::max(largestRadius_, ship->radius);
        if (ship->damageStage == 3)
            wrecks_.push_back(uint32_t(entries_.size() - 1));
    };
    if (scene && filing_ == kSolidShips) {
        for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip)
            file(ship);
    } else if (scene) {
        for (DNode* n = scene->nodes.first; n; n = n->next)
            if (n->typeCode == TShip::kTypeCode)
                if (auto* ship = dynamic_cast<TShip*>(n))
                    file(ship);
    }
    filed_ = true;
    placed_ = false;
    cellsOfFiling_ = false;
}

void TShipGrid::Place()
{
    slack_ = 0.0f;
    movesSincePlaced_ = 0;
    // The ships of the same filing keep their cells of the last placing, in that order: most
    // of them are still in the same cell, so that the cells are nearly in order already.
    const bool again = cellsOfFiling_ && cells_.size() == entries_.size();
    if (!again)
        cells_.assign(entries_.size(), Cell{});
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        e.placed = e.now = e.ship->GetCenter();
        e.radius = e.ship->radius;
        const bool finite = std::isfinite(e.placed.x) && std::isfinite(e.placed.y) && std::isfinite(e.placed.z);
        cells_[again ? e.cell : i] = {finite ? Key(CellOf(e.placed.x), CellOf(e.placed.y), CellOf(e.placed.z)) : kNowhere,
                                      i, e.radius, e.now, e.ship ? 1u : 0u};
    }
    // Into order by insertion while few cells move far, else by a full sort (the order is the
    // same either way: no two cells are equal).
    size_t moves = 0;
    const size_t budget = 8 * cells_.size() + 64;
    for (size_t i = 1; i < cells_.size(); ++i) {
        if (!(cells_[i] < cells_[i - 1]))
            continue;
        const Cell c = cells_[i];
        size_t j = i;
        for (; j > 0 && c < cells_[j - 1] && moves <= budget; --j, ++moves)
            cells_[j] = cells_[j - 1];
        cells_[j] = c;
        if (moves > budget) {
            std::sort(cells_.begin(), cells_.end());
            break;
        }
    }
    for (uint32_t c = 0; c < cells_.size(); ++c)
        entries_[cells_[c].entry].cell = c;
    cellsOfFiling_ = true;
    placed_ = true;
}

void TShipGrid::Forget(TShip* ship)
{
    if (!ship)
        return;
    if (Holds(ship)) {
        Entry& e = entries_[size_t(ship->gridEntry[slot_])];
        e.ship = nullptr;
        if (placed_)
            cells_[e.cell].held = 0;
    }
    ship->gridEntry[slot_] = -1;
    std::erase(crafts_, ship);
    filed_ = false;
}

void TShipGrid::Moved(TShip* ship)
{
    if (!filed_ || !ship)
        return;
    if (!Holds(ship)) {
        // Not filed: a ship that grew above the radius (or became solid) is filed at the next
        // question.
        if (filing_ == kNodes ? ship->radius > minRadius_ : ship->Can(CapSolid))
            filed_ = false;
        return;
    }
    largestRadius_ = std::max(largestRadius_, ship->radius);
    Entry& e = entries_[size_t(ship->gridEntry[slot_])];
    e.radius = ship->radius;
    if (!placed_)
        return;
    ++movesSincePlaced_;
    e.now = ship->GetCenter();
    Cell& c = cells_[e.cell];
    c.now = e.now;
    c.radius = e.radius;
    slack_ = std::max(slack_, Distance(e.now, e.placed));
    if (slack_ > cellSize_ * 0.5f)
        placed_ = false;
}

const std::vector<TShip*>& TShipGrid::Crafts(TScene* scene)
{
    if (!filed_)
        File(scene);
    return crafts_;
}

const std::vector<TShip*>& TShipGrid::Near(TScene* scene, const PVector3& point, float shipReach, bool wrecks,
                                            float perRadius)
{
    answer_.clear();
    if (!(shipReach >= 0.0f) || !(perRadius >= 0.0f))
        return answer_;
    if (!filed_)
        File(scene);
    // The cells are searched as far as the largest ship reaches; each ship is then measured
    // by its own reach.
    const float reach = perRadius > 0.0f ? shipReach + perRadius * largestRadius_ : shipReach;
    // Cells at least as large as the reach: a question looks into at most four along each axis.
    if (reach > cellSize_ && reach < 1.0e9f) {
        while (cellSize_ < reach)
            cellSize_ *= 2.0f;
        placed_ = false;
    }
    // Placing anew costs a sort of the ships: once most of them moved (about once a tick),
    // never once per question.
    if (placed_ && slack_ > 0.25f * reach && 2 * movesSincePlaced_ >= entries_.size())
        placed_ = false;
    if (!placed_)
        Place();
    // The cells as far as the reach and the drift since placing; each ship there where it
    // said it is, by the reach (squared distances, with a little room so that rounding rules
    // out no ship within reach).
    const float r = reach + slack_;
    const float rr = (reach * 1.0001f + 0.01f) * (reach * 1.0001f + 0.01f);
    auto beyond = [&](const PVector3& now, float radius, bool held) {
        const float x = now.x - point.x, y = now.y - point.y, z = now.z - point.z;
        const float d = x * x + y * y + z * z;
        if (d > rr)
            return true;
        if (perRadius <= 0.0f || !held)
            return false;
        const float own = shipReach + perRadius * radius;
        return d > (own * 1.0001f + 0.01f) * (own * 1.0001f + 0.01f);
    };
    found_.clear();
    if (!(r < 1.0e9f)) {
        for (uint32_t i = 0; i < entries_.size(); ++i)
            found_.push_back(i);
    } else {
        const int32_t x0 = CellOf(point.x - r), x1 = CellOf(point.x + r);
        const int32_t y0 = CellOf(point.y - r), y1 = CellOf(point.y + r);
        const int32_t z0 = CellOf(point.z - r), z1 = CellOf(point.z + r);
        if (int64_t(x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1) > int64_t(cells_.size())) {
            // More cells than ships: every ship, by its place.
            size_t w = 0;
            for (uint32_t i = 0; i < entries_.size(); ++i) {
                const bool wreck = wrecks && w < wrecks_.size() && wrecks_[w] == i;
                w += wreck ? 1 : 0;
                if (wreck || !beyond(entries_[i].now, entries_[i].radius, entries_[i].ship != nullptr))
                    found_.push_back(i);
            }
        } else {
            // The cells of a row (x, y) from z0 to z1 lie together in key order.
            for (int32_t x = x0; x <= x1; ++x)
                for (int32_t y = y0; y <= y1; ++y) {
                    const uint64_t last = Key(x, y, z1);
                    auto it = std::lower_bound(cells_.begin(), cells_.end(), FirstOf(Key(x, y, z0)));
                    for (; it != cells_.end() && it->key <= last; ++it)
                        if (!beyond(it->now, it->radius, it->held != 0))
                            found_.push_back(it->entry);
                }
            // A ship without a finite place is near every point (no distance rules it out).
            for (auto it = std::lower_bound(cells_.begin(), cells_.end(), FirstOf(kNowhere)); it != cells_.end(); ++it)
                found_.push_back(it->entry);
            if (wrecks)
                found_.insert(found_.end(), wrecks_.begin(), wrecks_.end());
            std::sort(found_.begin(), found_.end());
            if (wrecks)
                found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
        }
    }
    answer_.reserve(found_.size());
    for (uint32_t i : found_)
        if (TShip* ship = entries_[i].ship)
            answer_.push_back(ship);
    return answer_;
}

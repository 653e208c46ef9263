#pragma once
// Small-craft traffic between a listed set of ships of a tactical scene: at random intervals
// a transport leaves one listed ship for another, as long as fewer transports are under way
// than wanted. Harbours and stations get their background traffic from it ("startTraffic"),
// and the city scene keeps its transports flying between its hubs with one.
//
// One object of two parts: the script-object part and the node part that the scene's node
// list holds. Deleting the node part destroys the whole object; the transports already under
// way keep flying.

#include "engine/DNode.h"
#include "script/ScriptObject.h"

#include <cstdint>
#include <vector>

class TScene;
class TShip;
class TShot;

class TTraffic : public ScriptObject, public DKeptBlock<DNode, 299> {
public:
    static constexpr int32_t kTypeCode = 106;

    TTraffic() = default;
    // Leaves the scene's traffic list; the listed ships and the transports stay.
    ~TTraffic() override;

    // ---- script-object operations ------------------------------------------------------------
    const char* GetName() override { return "traffic"; }
    void SetVar(const char*, float) override {}
    // "traffic" 1; every other name is unknown.
    bool GetVar(float* out, const char* name) override;

    // ---- node operations ---------------------------------------------------------------------
    // In another scene than a battle (a scene file) the traffic is its node part alone: the
    // block (the bytes it does not use kept as read) and the links.
    void Update(float dt) override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // ---- the traffic ---------------------------------------------------------------------------
    // Joins the scene (node type 106) and its traffic list; false when the node cannot be
    // attached. The caller lists the ships and sets the wanted count.
    bool Init(TScene* scene);
    // Brings a third of the wanted count in from beyond the scene at once (the city scene
    // after building its hubs); false when a launch fails.
    bool Fill();
    void AddShip(TShip* ship);
    // Takes the ship's first entry out of the list; false when it is not listed.
    bool RemoveShip(TShip* ship);
    bool IsListed(const TShip* ship) const;
    // A ship leaves the scene: every traffic of the scene forgets it.
    static void ShipGone(TScene* scene, TShip* ship);
    // The transports flying for this traffic (a transport bound for a listed ship), counted
    // up to the limit; docked ones only when asked.
    int CountUnderWay(int limit, bool withDocked) const;

    // ---- fields -------------------------------------------------------------------------------
    TScene* tscene = nullptr;
    TTraffic* prevTraffic = nullptr;
    TTraffic* nextTraffic = nullptr;
    std::vector<TShip*> ships; // the listed ships, in list order (the traffic owns no ship)
    int32_t wanted = 0;
    float launchCountdown = 0.0f;

protected:
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    // A listed ship picked at random (rand x count / 32768), null without ships.
    TShip* RandomShip() const;
    // The transport flies freely for 10 to 30 seconds before it asks for a dock point.
    static void SetDelay(TShot* shot);
    bool InCity() const;
    void Unlink();
    bool m_linked = false;
};

/*
 * Keeps transports moving between a list of ships in a tactical scene. Update runs a countdown;
 * when it expires, it draws a new one, counts the transports bound for listed ships and, if too
 * few are under way, launches one or, at the city's main hub, sends off a docked one. The object
 * is also a link in a chain whose two ends the scene holds: Init or Load joins it and the
 * destructor leaves it. Save and Load must keep the same field order.
 */
#include "tactics/TTraffic.h"

#include "engine/DBlock.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"

#include <algorithm>
#include <strings.h>

namespace {

constexpr int kTransport = 6;

// The small-craft record of a transport, null for any other ship.
TShot* TransportShot(const TShip* ship)
{
    return ship && ship->boatKind == kTransport && ship->boatShot ? ship->boatShot : nullptr;
}

// For draws from 0 to 32767 the result runs from 0 to just under 1; a draw of 16384 gives 0.5.
float TrafficRoll() { return float(PRand()) / 32768.0f; }

// Where the two fields live in the node record (after the scene, list links and ship list of
// the record's layout).
constexpr uint32_t kWantedAt = 291;
// Both fields take four bytes: 291 + 4 = 295 and 295 + 4 = 299, the block size given to
// DKeptBlock, so they close the record.
constexpr uint32_t kCountdownAt = 295;

} // namespace

// ---- life ---------------------------------------------------------------------------------------

bool TTraffic::Init(TScene* s)
{
    // A failed Attach returns before tscene is set, so the destructor's own steps then leave the
    // scene alone.
    if (!s || !Attach(s, nullptr, kTypeCode))
        return false;
    tscene = s;
    prevTraffic = s->lastTraffic;
    nextTraffic = nullptr;
    (s->lastTraffic ? s->lastTraffic->nextTraffic : s->firstTraffic) = this;
    s->lastTraffic = this;
    ++s->trafficCount;
    m_linked = true;
    return true;
}

void TTraffic::Unlink()
{
    if (!m_linked || !tscene)
        return;
    TScene* s = tscene;
    m_linked = false;
    // A damaged save can leave a traffic outside the list it links itself into.
    bool listed = false;
    // The search runs first because patching the neighbours of an object that is not in the chain
    // would cut out nodes that are, and would spoil the scene's count.
    for (TTraffic* t = s->firstTraffic; t && !listed; t = t->nextTraffic)
        listed = t == this;
    if (!listed)
        return;
    (prevTraffic ? prevTraffic->nextTraffic : s->firstTraffic) = nextTraffic;
    (nextTraffic ? nextTraffic->prevTraffic : s->lastTraffic) = prevTraffic;
    prevTraffic = nextTraffic = nullptr;
    --s->trafficCount;
    m_linked = false;
}

TTraffic::~TTraffic()
{
    if (tscene)
        tscene->ForgetObject(this);
    Unlink();
    ships.clear();
}

bool TTraffic::GetVar(float* out, const char* name)
{
    if (!out || !name || strcasecmp(name, "traffic") != 0)
        return false;
    *out = 1.0f;
    return true;
}

// ---- the ship list ------------------------------------------------------------------------------

void TTraffic::AddShip(TShip* ship)
{
    // Duplicates are kept, so a ship listed twice is drawn twice as often.
    if (ship)
        ships.push_back(ship);
}

bool TTraffic::RemoveShip(TShip* ship)
{
    auto it = std::find(ships.begin(), ships.end(), ship);
    if (it == ships.end())
        return false;
    ships.erase(it);
    return true;
}

bool TTraffic::IsListed(const TShip* ship) const
{
    return ship && std::find(ships.begin(), ships.end(), ship) != ships.end();
}

void TTraffic::ShipGone(TScene* s, TShip* ship)
{
    if (!s)
        return;
    for (TTraffic* t = s->firstTraffic; t; t = t->nextTraffic)
        t->RemoveShip(ship);
}

TShip* TTraffic::RandomShip() const
{
    if (ships.empty())
        return nullptr;
    // Scales the draw to an index below the size: with 3 ships, 20000 * 3 / 32768 gives 1 and
    // 32767 gives 2.
    return ships[size_t(PRand()) * ships.size() / 32768u];
}

int TTraffic::CountUnderWay(int limit, bool withDocked) const
{
    int count = 0;
    if (!tscene || count >= limit)
        return count;
    for (TShip* s = tscene->firstShip; s; s = s->nextShip) {
        TShot* shot = TransportShot(s);
        // Membership goes by the current destination, not by who launched the transport, so two
        // traffics that list the same ship both count it.
        if (!shot || !IsListed(shot->target))
            continue;
        if (!withDocked && s->motionState == TShip::kDocked)
            continue;
        if (++count >= limit)
            break;
    }
    return count;
}

bool TTraffic::InCity() const { return tscene && tscene->city; }

void TTraffic::SetDelay(TShot* shot)
{
    if (shot)
        shot->travel.b = 10.0f + 20.0f * TrafficRoll();
}

// ---- the traffic -----------------------------------------------------------------------------

void TTraffic::Update(float dt)
{
    DNode::Update(dt);
    if (ships.empty())
        return;
    launchCountdown -= dt;
    if (launchCountdown > 0.0f)
        return;
    // The new interval is drawn before the checks below, so an attempt that launches nothing also
    // waits a full one: 0.3 to 0.6 seconds in the city, 3 to 6 elsewhere.
    launchCountdown = InCity() ? 0.3f + 0.3f * TrafficRoll() : 3.0f + 3.0f * TrafficRoll();
    // With wanted at zero or below, the count comes back as 0 and nothing is launched.
    if (CountUnderWay(wanted, false) >= wanted)
        return;
    TShip* launcher = RandomShip();
    if (InCity() && launcher == tscene->firstShip) {
        // The city's main hub sends off a transport that waits in its docks.
        TShip* waiting = nullptr;
        for (int i = 0; i < launcher->dockPointCount && i < TShip::kMaxDockPoints; ++i) {
            TShip* boat = launcher->dockPoints[i].reservedBy;
            // A dock point may be reserved by a boat that has not docked yet, so the motion state
            // is tested too.
            if (boat && boat->boatShot && boat->motionState == TShip::kDocked) {
                waiting = boat;
                break;
            }
        }
        if (!waiting)
            return;
        TShot* shot = waiting->boatShot;
        shot->Retarget(RandomShip());
        SetDelay(shot);
        return;
    }
    TShip* to = RandomShip();
    // When the launch yields no shot, SetDelay ignores the null and the next countdown brings
    // another try.
    SetDelay(launcher->LaunchTransport(to, 0));
}

bool TTraffic::Fill()
{
    if (ships.empty())
        return true;
    // Integer division: wanted 10 gives 3, so with one transport present, docked or not, two more
    // are launched; wanted 2 gives 0 and launches none.
    const int third = wanted / 3;
    int count = CountUnderWay(wanted, true);
    if (count >= third)
        return true;
    for (; count < third; ++count) {
        TShot* shot = RandomShip()->LaunchTransport(nullptr, 0);
        // Transports launched before the failure stay in the scene.
        if (!shot)
            return false;
        SetDelay(shot);
    }
    return true;
}

// ---- record -------------------------------------------------------------------------------------

void TTraffic::GetBlock(const DBlock& b)
{
    DKeptBlock::GetBlock(b);
    wanted = b.I32(kWantedAt);
    launchCountdown = b.F32(kCountdownAt);
}

void TTraffic::PutBlock(DBlock& b) const
{
    DKeptBlock::PutBlock(b);
    b.PutI32(kWantedAt, wanted);
    b.PutF32(kCountdownAt, launchCountdown);
}

bool TTraffic::Save(DStream* stream)
{
    if (!stream || !DNode::Save(stream))
        return false;
    // Load makes the same test; if only one side wrote or read the part below, the stream would go
    // out of step.
    if (!dynamic_cast<TScene*>(scene))
        return true;
    const uint32_t scriptId = GetId();
    stream->Write(&scriptId, 4);
    WriteNodeRef(stream, prevTraffic);
    WriteNodeRef(stream, nextTraffic);
    const int32_t count = int32_t(ships.size());
    stream->Write(&count, 4);
    for (TShip* ship : ships)
        WriteNodeRef(stream, ship);
    return true;
}

bool TTraffic::Load(DStream* stream)
{
    if (!stream || !DNode::Load(stream))
        return false;
    if (!dynamic_cast<TScene*>(scene))
        return true;
    uint32_t scriptId = 0;
    if (stream->Read(&scriptId, 4) != 4 || !ScriptObject::IsUsableId(scriptId))
        return false;
    SetId(scriptId);
    tscene = static_cast<TScene*>(scene);
    bool ok = true;
    ReadNodeRef(stream, scene, &ok); // the scene rebuilds its list from its own references
    ReadNodeRef(stream, scene, &ok);
    int32_t count = 0;
    // Every node of the scene could be listed, but no more.
    if (!ok || stream->Read(&count, 4) != 4 || count < 0 || count > (1 << 16))
        return false;
    ships.clear();
    for (int32_t i = 0; i < count; ++i) {
        auto* ship = dynamic_cast<TShip*>(ReadNodeRef(stream, scene, &ok));
        // Failing here leaves tscene set but m_linked false, so the destructor will not touch the
        // chain.
        if (!ok || !ship)
            return false;
        ships.push_back(ship);
    }
    // Joining waits until the whole record has been read, and an object already linked keeps its
    // place instead of being appended twice.
    if (!m_linked) {
        prevTraffic = tscene->lastTraffic;
        nextTraffic = nullptr;
        (tscene->lastTraffic ? tscene->lastTraffic->nextTraffic : tscene->firstTraffic) = this;
        tscene->lastTraffic = this;
        ++tscene->trafficCount;
        m_linked = true;
    }
    return true;
}

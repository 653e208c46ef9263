/*
 * Rates how well a ship suits each player command and gives a ship the command chosen. Every
 * command is a static object that enters itself in a registry on construction; All lists the
 * registry and Find searches it by name. A command supplies its name and a Rate method, which
 * reads the ship's class and devices and answers 0, 0.25, 0.5 or 1 without changing the ship.
 * Issue is common to all of them and passes the name and the target on to the ship.
 */
#include "screens/PlayerCommand.h"

#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "script/VarTree.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShipClass.h"
#include "tactics/TDevice.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <strings.h>

namespace {

std::vector<PlayerCommand*>& Registry()
{
    // A local static is built on first use, so it exists before the first command's constructor
    // adds to it, whatever the order of static initialization. It holds plain pointers and does
    // not own the commands.
    static std::vector<PlayerCommand*> commands;
    return commands;
}

// Only devices in damage state 0 count for the ratings.
bool Working(const TDevice* d) { return d->damageState == 0 && d->Type(); }
// A working weapon that has shots left (or needs none).
bool UsableWeapon(const TDevice* d)
{
    if (d->kind != DeviceWeapon || !Working(d))
        return false;
    // A type with CountDec below 1 needs no shots. Otherwise the count is read from the device's
    // entity, and a device without one counts as empty.
    return d->Type()->CountDec < 1 || (d->entity && d->entity->Count > 0);
}
bool AllEnginesLost(const TShip* ship) { return ship->alerts.level[10] != 0; }

// Steps of a summed value: at least a for 1.0, b for 0.5, c for 0.25.
float Steps(float sum, float a, float b, float c)
{
    // The limits are inclusive and tested from the top, so they must be passed in falling order:
    // 60 against 120, 50 and 5 gives 0.5.
    return sum >= a ? 1.0f : sum >= b ? 0.5f : sum >= c ? 0.25f : 0.0f;
}

class DrainShield : public PlayerCommand {
public:
    const char* GetName() override { return "Player_DrainShield"; }
    float Rate(TShip* ship) override
    {
        float sum = 0.0f;
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
            if (!UsableWeapon(d) || !d->Type()->Purpose[1])
                continue;
            const UDeviceType* t = d->Type();
            float total = 0.0f;
            int n = 0;
            // Only positive entries enter the average, so a zero does not pull it down: 10, 0 and
            // 20 average 15, and a charge time of 2 makes that 30. The check on n avoids a
            // division by zero when no entry is positive.
            for (float v : t->DamageShield)
                if (v > 0.0f) {
                    total += v;
                    ++n;
                }
            if (n > 0)
                sum += t->GetChargeTime() * total / float(n);
        }
        return Steps(sum, 120.0f, 50.0f, 5.0f);
    }
};

class AttackDevice : public PlayerCommand {
public:
    const char* GetName() override { return "Player_AttackDevice"; }
    float Rate(TShip* ship) override
    {
        float sum = 0.0f;
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
            if (UsableWeapon(d) && d->Type()->Purpose[3])
                sum += d->Type()->GetChargeTime() * d->Type()->DamageDevice;
        const UShipClass* c = ship->ShipClass();
        // The top rating also needs range from the ship's class. A ship with a sum of 25 but too
        // little range, or no class, falls through to 0.5.
        if (sum >= 25.0f && c && c->RangeAttack[2] >= 2.0f)
            return 1.0f;
        return sum >= 20.0f ? 0.5f : sum > 0.0f ? 0.25f : 0.0f;
    }
};

class DestroyHull : public PlayerCommand {
public:
    const char* GetName() override { return "Player_DestroyHull"; }
    float Rate(TShip* ship) override
    {
        float sum = 0.0f;
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
            if (UsableWeapon(d) && d->Type()->Purpose[2])
                sum += d->Type()->GetChargeTime() * d->Type()->DamageHull;
        // A sum below 20 rates 0 here, whereas AttackDevice gives 0.25 for any positive sum.
        return Steps(sum, 500.0f, 250.0f, 20.0f);
    }
};

class Artillery : public PlayerCommand {
public:
    const char* GetName() override { return "Player_Artillery"; }
    float Rate(TShip* ship) override
    {
        float total = 0.0f;
        int counted = 0, unlimited = 0;
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
            if (!UsableWeapon(d) || d->Type()->End.a != 3)
                continue;
            const UDeviceType* t = d->Type();
            const float v = t->DamageHull + t->DamageShield[0] + t->DamageShield[1] + t->DamageShield[2];
            // Limited weapons add their damage times the shots left, so 4000 damage with 4 shots
            // gives 16000 and rates 0.5. Unlimited ones have no such product and are only counted:
            // one rates 0.5, two rate 1.
            if (t->CountDec != 0) {
                const int count = d->entity ? d->entity->Count : 0;
                counted += count;
                total += v * float(count);
            } else {
                ++unlimited;
            }
        }
        if (total >= 32000.0f || unlimited > 1)
            return 1.0f;
        if (total >= 16000.0f || unlimited == 1)
            return 0.5f;
        return counted > 0 ? 0.25f : 0.0f;
    }
};

class Bombers : public PlayerCommand {
public:
    const char* GetName() override { return "Player_Bombers"; }
    float Rate(TShip* ship) override
    {
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
            // UsableWeapon is not used here because the count comes from the weapon's own
            // GetCount, not from the entity. One launcher that can launch settles the rating, so
            // it is either 0 or 1.
            if (d->kind != DeviceWeapon || !Working(d) || d->Type()->End.a != 5)
                continue;
            const auto* w = dynamic_cast<const TWeapon*>(d);
            if (d->Type()->CountDec == 0 || (w && w->GetCount() > 0))
                return 1.0f;
        }
        return 0.0f;
    }
};

class Recon : public PlayerCommand {
public:
    const char* GetName() override { return "Player_Recon"; }
    float Rate(TShip* ship) override
    {
        const UShipClass* c = ship->ShipClass();
        if (!c || AllEnginesLost(ship))
            return 0.0f;
        // Scanner and range factors of several devices multiply, while engines do not add up: the
        // best speed and the best reach count, even from different engines. Without a working
        // engine both stay 0, and so does the rating.
        float scan = 1.0f, speed = 0.0f, reach = 0.0f, range = c->RangeTarget[2];
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
            if (!Working(d))
                continue;
            const UDeviceType* t = d->Type();
            if (t->Scanner > 1.0f)
                scan *= t->Scanner;
            if (d->kind == DeviceEngine) {
                speed = std::max(speed, t->VelocityFactor);
                reach = std::max(reach, t->RangeTarget[2]);
            } else if (t->RangeTarget[2] > 1.0f) {
                range *= t->RangeTarget[2];
            }
        }
        if (scan <= 1.0f)
            return 0.0f;
        // Both products must meet a step's limits. A range of 4 with reach 3 gives 12, enough for
        // the top step, but a velocity of 125 with factor 2 gives 250, so the rating is only 0.25.
        const float h = range * reach, l = c->Velocity * speed;
        if (h >= 10.0f && l >= 400.0f)
            return 1.0f;
        if (h >= 6.5f && l >= 300.0f)
            return 0.5f;
        if (h >= 3.75f && l >= 200.0f)
            return 0.25f;
        return 0.0f;
    }
};

// Close and Runaway: how fast the ship can move.
float Mobility(TShip* ship)
{
    if (AllEnginesLost(ship))
        return 0.0f;
    const UShipClass* c = ship->ShipClass();
    float factor = 0.0f;
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceEngine && Working(d))
            factor = std::max(factor, d->Type()->VelocityFactor);
    // The fastest working engine decides: velocity 200 with factor 1.5 gives 300 and rates 0.5.
    // Any lower speed, even 0 for a missing class, still rates 0.25; only the alert tested above
    // gives 0.
    const float s = (c ? c->Velocity : 0.0f) * factor;
    return s >= 450.0f ? 1.0f : s >= 300.0f ? 0.5f : 0.25f;
}

class Close : public PlayerCommand {
public:
    const char* GetName() override { return "Player_Close"; }
    float Rate(TShip* ship) override { return Mobility(ship); }
};

class Runaway : public PlayerCommand {
public:
    const char* GetName() override { return "Player_Runaway"; }
    float Rate(TShip* ship) override { return Mobility(ship); }
};

class Stealth : public PlayerCommand {
public:
    const char* GetName() override { return "Player_Stealth"; }
    float Rate(TShip* ship) override
    {
        const UShipClass* c = ship->ShipClass();
        // Starts from the class value, or 1 without a class, and multiplies in each working
        // device's factor above 1: 1.0 with 1.2 and 1.5 gives 1.8, which rates 1. There is no 0.25
        // step.
        float f = c ? c->DetectBase : 1.0f;
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
            if (Working(d) && d->Type()->Detected > 1.0f)
                f *= d->Type()->Detected;
        return f >= 1.7f ? 1.0f : f >= 1.1f ? 0.5f : 0.0f;
    }
};

// The nine commands, in their registry order.
DrainShield g_drainShield;
AttackDevice g_attackDevice;
DestroyHull g_destroyHull;
Artillery g_artillery;
Bombers g_bombers;
Recon g_recon;
Close g_close;
Runaway g_runaway;
Stealth g_stealth;

} // namespace

// Static objects in one source file are constructed in the order they are declared, so moving one
// changes the order of All. GetName can't reach the derived class from here, which is why only the
// pointer is stored and Find asks for names later.
PlayerCommand::PlayerCommand() { Registry().push_back(this); }

const std::vector<PlayerCommand*>& PlayerCommand::All() { return Registry(); }

PlayerCommand* PlayerCommand::Find(const char* name)
{
    PlayerCommand* found = nullptr;
    if (!name)
        return nullptr;
    // The search runs on after a match, so the last registered of two equal names would win. Case
    // is ignored, and no match gives null.
    for (PlayerCommand* c : Registry())
        if (strcasecmp(c->GetName(), name) == 0)
            found = c;
    return found;
}

void PlayerCommand::Issue(TShip* ship, TShip* target)
{
    if (!ship || !target)
        return;
    VarTree pool;
    // A ship whose pilot follows a formation leader keeps its formation; any other ship with an AI
    // has it cleared before the new command.
    if (ship->shipAI && !(ShipAI::Of(ship->shipAI)->pilot && ShipAI::Of(ship->shipAI)->pilot->formation.leader))
        ShipAI::Of(ship->shipAI)->ClearFormation();
    pool.SetVar("target", target->GetIdValue());
    // The target travels as an id value in the pool, not as a pointer. ship->command is tested
    // after this call, so the pilot takes over only if the ship then holds a command.
    ship->SetCommand(GetName(), 100.0f, &pool);
    ship->playerCommand = true;
    // The player hands the ship to its pilot for the command: it flies, aims and shares its
    // energy as the command's script asks, until the command is cleared.
    if (ship->command && ship->shipAI && ShipAI::Of(ship->shipAI)->pilot)
        ShipAI::Of(ship->shipAI)->pilot->LeavePlayerMode();
}

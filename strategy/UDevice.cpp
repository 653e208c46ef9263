/*
 * Manages a device mounted in a ship's slot, with its type, its count and its on or off state. The
 * link is held at both ends, the device's ship and index and the ship's slots array, and SetParent
 * keeps the two in step. The type comes from the universe, so SetType fails until g_universe
 * exists, and Refill does nothing before a type is set.
 */
#include "strategy/UDevice.h"

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UReader.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"

#include <algorithm>

using namespace ureader;

// Leaves the ship first, so that its slot doesn't keep a pointer to a destroyed device.
UDevice::~UDevice() { UDevice::SetParent(nullptr, 0); }

bool UDevice::IsKind(int k) { return k == KIND_DEVICE || UEntity::IsKind(k); }

bool UDevice::Init()
{
    UEntity::Init();
    kind = KIND_DEVICE;
    Count = 1;
    return true;
}

bool UDevice::ResolveLinks()
{
    if (g_universe && g_universe->scanning.NoScan)
        for (uint8_t& known : knownTo)
            known = 1;
    return true;
}

bool UDevice::SetType(int type)
{
    if (type < 1 || type > 299 || !g_universe)
        return false;
    deviceType = g_universe->GetDeviceType(type);
    // Devices of category 4 are switched on as soon as they get their type.
    if (deviceType && deviceType->Category == 4)
        Active = 1;
    return deviceType != nullptr;
}

int UDevice::TypeIndex() const { return deviceType ? deviceType->id : 0; }

void UDevice::Refill()
{
    if (!deviceType)
        return;
    int end = deviceType->End.a;
    // Only these end kinds have their count restored. A CountDec of 3 with a GroupFire of 4 gives
    // 12; a GroupFire of 0 counts as 1 and gives 3.
    if (end == 4 || end == 5 || end == 8 || end == 9)
        Count = deviceType->CountDec * std::max(deviceType->GroupFire, 1);
}

bool UDevice::SetParent(UEntity* newParent, int slot)
{
    if (!newParent) {
        if (ship && index >= 0 && index < UShip::kSlots && ship->slots[index] == this)
            ship->slots[index] = nullptr;
        ship = nullptr;
        return UEntity::SetParent(nullptr, 0);
    }
    auto* target = dynamic_cast<UShip*>(newParent);
    if (!target)
        return false;
    if (target == ship && slot == index && parent == target)
        return true;
    // Slot 0 is never used for a device, and an occupied slot is refused rather than replaced.
    if (slot < 1 || slot >= UShip::kSlots || target->slots[slot])
        return false;
    if (ship && index >= 0 && index < UShip::kSlots && ship->slots[index] == this)
        ship->slots[index] = nullptr;
    if (!UEntity::SetParent(target, slot))
        return false;
    ship = target;
    target->slots[slot] = this;
    // slotsEnd is one past the highest slot filled so far: mounting in slot 7 raises it to 8.
    // Taking a device out doesn't lower it here.
    if (slot >= target->slotsEnd)
        target->slotsEnd = slot + 1;
    return true;
}

bool UDevice::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    if (IsWord(word, "Type")) {
        // A device read back is switched on only when its block says "Active": a support
        // device switched off in a battle stays off, as it was written.
        int t;
        const uint8_t active = Active;
        if (!Int(file, &t) || !SetType(t))
            return false;
        Active = active;
        return true;
    }
    if (IsWord(word, "Active"))
        return (Active = 1) != 0;
    // Written by an earlier build for a support device switched off.
    if (IsWord(word, "Inactive"))
        return (Active = 0) == 0;
    if (IsWord(word, "Count"))
        return Int(file, &Count);
    if (IsWord(word, "HPrecent"))
        return Float(file, &HPrecent);
    return false;
}

bool UDevice::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    const char* I = indent.c_str();
    stream->Printf("%sType %d\n", I, TypeIndex());
    if (Active)
        stream->Printf("%sActive \n", I);
    stream->Printf("%sCount %d\n", I, Count);
    stream->Printf("%sHPrecent %f\n", I, HPrecent);
    return true;
}

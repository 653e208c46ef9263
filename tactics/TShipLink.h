#pragma once
// A pointer to a ship that the ship knows of: every link to a ship is kept in that ship's own
// list, so that a ship that goes lets go of exactly the links that name it (a weapon's
// targets, another ship's first attacker or attack order, a shot's shooter, target or craft)
// without looking through the rest of the scene. A link reads and compares like the plain
// pointer it holds; setting it to another ship moves it from one ship's list to the other's.
//
// A link may belong to a shot: the ship's shots are those of its links that have one
// (TShip::ForgetShots), the rest are dropped by TShip::ForgetInShipSystems. A weapon's target
// links name their weapon and a ship's carrier and last attacker links name their ship, so
// that the weapons aiming at a ship and the boats it carries are found among its links.

class TShip;
class TShot;
class TWeapon;

class TShipLink {
public:
    // A link held by a shot (its shooter, target or craft).
    struct OfShot {
        TShot* shot;
    };
    // A link held by a weapon (its designated or current target).
    struct OfWeapon {
        TWeapon* weapon;
    };
    // A link held by a ship (its carrier or last attacker).
    struct OfShip {
        TShip* ship;
    };

    TShipLink() = default;
    TShipLink(TShip* ship) { Set(ship); } // NOLINT: reads like the pointer it replaces
    explicit TShipLink(OfShot owner) : m_shot(owner.shot) {}
    explicit TShipLink(OfWeapon owner) : m_weapon(owner.weapon) {}
    explicit TShipLink(OfShip owner) : m_holder(owner.ship) {}
    // A copy names the same ship and belongs to no shot, weapon or ship.
    explicit TShipLink(const TShipLink& other) { Set(other.m_ship); }
    TShipLink& operator=(const TShipLink& other)
    {
        if (other.m_ship != m_ship)
            Set(other.m_ship);
        return *this;
    }
    TShipLink& operator=(TShip* ship)
    {
        if (ship != m_ship)
            Set(ship);
        return *this;
    }
    ~TShipLink() { Set(nullptr); }

    operator TShip*() const { return m_ship; } // NOLINT: reads like the pointer it replaces
    TShip* operator->() const { return m_ship; }
    TShip* Get() const { return m_ship; }
    // The shot that holds the link, or null.
    TShot* Shot() const { return m_shot; }
    // The weapon that holds the link, or null.
    TWeapon* Weapon() const { return m_weapon; }
    // The ship that holds the link, or null.
    TShip* Holder() const { return m_holder; }
    // The next link to the same ship.
    TShipLink* Next() const { return m_next; }

private:
    friend class TShip;
    // Leaves the list of the ship named so far and joins that of the new one.
    void Set(TShip* ship);

    TShip* m_ship = nullptr;
    TShipLink* m_prev = nullptr;
    TShipLink* m_next = nullptr;
    TShot* m_shot = nullptr;
    TWeapon* m_weapon = nullptr;
    TShip* m_holder = nullptr;
};

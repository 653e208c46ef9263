/*
 * Moves a link between the doubly linked lists of the ships it names, unlinking in constant time
 * and joining at the head.
 */
#include "tactics/TShipLink.h"

#include "tactics/TShip.h"

void TShipLink::Set(TShip* ship)
{
    if (m_ship) {
        (m_prev ? m_prev->m_next : m_ship->m_linkedBy) = m_next;
        if (m_next)
            m_next->m_prev = m_prev;
        m_prev = m_next = nullptr;
    }
    m_ship = ship;
    if (ship) {
        m_next = ship->m_linkedBy;
        if (m_next)
            m_next->m_prev = this;
        ship->m_linkedBy = this;
    }
}

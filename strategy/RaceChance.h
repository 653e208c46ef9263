#pragma once
// The chance of a race in a fight, from the forces of every race present: the hull points
// and the weapon charge each race brings. The race's side is the race and its close
// friends (relation above 50), the other side its sworn enemies (relation below -50);
// races in between do not take part. The battle AI weighs the two measures.

struct RaceForce {
    float hull = 0.0f;   // hull points still standing
    float charge = 0.0f; // weapon charge
};

constexpr int kForceRaces = 50;

// 0..1 for the race (0..49) against the table of 50 races; weights from the universe's AI
// system settings (the mean of the two measures when both weights are 0).
float ComputeRaceChance(const RaceForce table[kForceRaces], int race);

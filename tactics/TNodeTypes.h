#pragma once
// The tactical battle's node classes in the scene files: ships, devices, weapons, shields,
// engines, formations, traffic, turrets, shots, jump gates and the city's tube net.

// Registers a creator for each of their type codes with the node factory; the application
// calls it at start-up, before any scene loads. Calling it again changes nothing.
void RegisterTacticalNodeTypes();

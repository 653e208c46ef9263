#pragma once
// Long loads (a texture, a mesh, a damage overlay's plates) let the application keep its
// loading animation moving: after each thing they load they call TickLoadingAnimation. The
// application registers the function that steps its animation while it exists; while none is
// registered a tick does nothing.

using DLoadingTickFunction = void (*)();

// The function every tick calls; null: none.
void SetLoadingTick(DLoadingTickFunction tick);
DLoadingTickFunction LoadingTick();

// One step of the registered loading animation, if any.
void TickLoadingAnimation();

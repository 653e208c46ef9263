#pragma once
// The space scenes' node classes in the scene files: star clouds and mists, space dust, the
// galaxy marks, planets with their star, body and ring parts.

// Registers a creator for each of their type codes with the node factory; the application
// calls it at start-up, before any scene loads. Calling it again changes nothing.
void RegisterSpaceNodeTypes();

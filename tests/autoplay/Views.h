#pragma once
// What a player starts from the command line and uses there: the file browser on a ship's
// mesh (paging through the folder, the lights, engines, shield, animations, an explosion,
// turning and zooming with the mouse and the keys) and on a texture, the film of movie
// sequences (watched, scrubbed with the mouse, ended with Enter) and the city (its streets
// from the keys and the mouse, then left by its button). Prints what did not hold; 0 when
// all held.

namespace autoplay {

int PlayViews(bool verbose);

} // namespace autoplay

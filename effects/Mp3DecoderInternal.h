#pragma once
// What the files of the decoder's interface share: the report of a call the decoder refuses,
// the heads of the input and output chains, and clearing the decoding state.

#include "effects/Mp3Core.h"

namespace mp3dec {

// Tells the decoder's report function (if one is set) what went wrong inside a call.
void Report(Mp3Decoder* d, const char* detail);
// Clears the decoding state and the time played (start, seek, close).
void ResetDecoding(Mp3Decoder* d);

inline Mp3InputFilter& InHead(Mp3Decoder* d) { return *d->core->inputHead; }
inline Mp3OutputFilter& OutHead(Mp3Decoder* d) { return *d->core->outputHead; }

} // namespace mp3dec

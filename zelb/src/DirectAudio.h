// The TV's direct PCM output (ZELB_DIRECTAUDIO_*): one stream of 16-bit
// samples, opened with its rate and channel count, played piece by piece,
// closed. Played to the same kind of sink as the media channels (sound
// device, silent, or, with KWTV_MEDIA_CAPTURE, the file directaudio.wav
// beside a log directaudio.txt of every piece with its time).
#pragma once

namespace zelb {

// The system's end closes the output as the TV does.
void endDirectAudio();

}  // namespace zelb

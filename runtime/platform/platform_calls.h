// The platform's own thread for gated platform calls. A TV runs the calls
// that the runtime gates (context creation, stereo modes, the recorder's
// start and stop, extension platform calls) on a thread of the platform,
// never on the game thread that asks: the calling game thread waits on the
// gate while this thread runs the held call. Code that must run where no
// game thread is (a direct callback's registration and dispatch) relies on
// it; an error recorded there reaches the caller through the gate's orphan
// error hand-over.
#pragma once

namespace k7r {

// Starts the thread. 0, or 1 when it cannot start (gated calls then run on
// the calling thread). Starting a running thread does nothing.
int startPlatformCallThread();
// Runs a call still held, then ends the thread and waits for it.
void stopPlatformCallThread();
bool isPlatformCallThreadRunning();

// The platform hook of the gate: hands the held call to the thread and
// returns at once (the gate waits for the call when it must). Without the
// thread the calling thread runs the call itself. Always 1.
int platformRunGatedCall();

}  // namespace k7r

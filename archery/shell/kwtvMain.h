#pragma once

class kwtvGameModule;

// The program's body: framework start, the application object with the
// given game module, its main loop, the teardown and the framework's
// shutdown. Returns the process's exit status (0).
int kwtv_main(int argc, char** argv, kwtvGameModule& module);

// Releases what the framework keeps for the whole run and ends the heap and
// the log stream.
void kwtv_shutdownFramework();

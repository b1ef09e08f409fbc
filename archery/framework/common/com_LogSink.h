#pragma once

// Where the log stream's lines go. Without a sink every write is discarded
// (the TV keeps no log); the shell hands whole lines to the platform's debug
// print so that a scripted run can wait for what the program reports.
using com_LogLineSink = void (*)(const char* line);

// Installs the sink (null: discard again). Text is gathered up to each
// newline, or until the line buffer is full, and handed over without it.
void com_setLogLineSink(com_LogLineSink sink);

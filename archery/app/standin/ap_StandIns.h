#pragma once

// Once the stand-ins of the game services the shell calls; all of them are
// built now. The statistics' header comes along for the shell's files that
// expect it here.
#include "ap_Statistics.h"

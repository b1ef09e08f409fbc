#pragma once

// Molvane started on its sample data under the stand-in's X window with a
// script of timed events, its log lines on standard error (for `log=`
// milestones) and its screenshots in `dir`.
#include <filesystem>
#include <string>

#include "StandInProcess.h"

namespace menu_run {

standin::ProgramRun runMolvane(const std::filesystem::path& dir, const std::string& script);

}  // namespace menu_run

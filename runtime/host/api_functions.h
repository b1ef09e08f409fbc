// The host functions behind the function table's entries: every entry whose
// subsystem is built gets its function; the others keep the table's
// placeholder (returns 0, logs its name once).
#pragma once

namespace k7r {

void installApiFunctions();

}  // namespace k7r

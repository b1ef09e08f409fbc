// The checks a Bullet world file passes before Bullet's own parser sees it.
// That parser trusts every length, count and index in the file; these
// checks refuse what would make it read outside the bytes it was given.
#pragma once

#include <cstddef>

namespace qvphys {

// True when the header names a little-endian file, the chunks tile the
// bytes up to the type description, the one type description ("DNA1" holding
// "SDNANAME") is whole and self-consistent, and every data chunk names a
// described structure whose count fits the chunk.
bool checkWorldFile(const char* bytes, size_t length);

// True when "DNA1" occurs in the bytes only at chunkMarkerAt, "SDNANAME" only
// at descriptionMarkerAt and "REND" nowhere: where Bullet's byte scans for
// them find what the chunk walk found.
bool markersOnlyAt(const char* bytes, size_t length, size_t chunkMarkerAt, size_t descriptionMarkerAt);

}  // namespace qvphys

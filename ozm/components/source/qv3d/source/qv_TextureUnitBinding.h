// The one place where the renderer puts a 2D texture on a GL texture unit
// for the sampler uniforms of its programs. Everything the frame path
// needs of texture upload goes through here.
#pragma once

#include <cstdint>

namespace qv {

class Texture2DImpl;

// Makes `texture` (or nothing, when null) the one GL samples on `unit`.
// Uploads the image's levels when its GL texture is missing, from an older
// resource generation or stale after a change of the pixels, and applies
// the wrap and filter settings when the texture changed. `activeUnit` is
// the caller's record of the active GL unit, kept up to date here. With
// `alreadyBound` set and nothing to refresh no GL call is made; returns
// whether any was.
bool bindTextureForUnit(int32_t unit, Texture2DImpl* texture, bool alreadyBound, int32_t& activeUnit);

}  // namespace qv

#pragma once

#include <cstdint>

#include "common/com_Interface.h"

class jgp_RasterFont;
class m3g_Node;
class mid_String;

// The running game as its score popups reach it: the game's resource
// loads, its font and the special level. The game rules add the rest of
// the game's operations here.
class ap_IGame : public com_Interface {
 public:
  // A cached scene of the game's resource cache, or null.
  virtual void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture1,
                       const mid_String* texture2) = 0;
  // The font of the score popups, or null.
  virtual void getAuxObject(jgp_RasterFont** out) = 0;
  // True only while level 14 is being played.
  virtual bool getCurLevel() = 0;
};

// Texts inside a screen's scene: a label puts a raster-text node at a named
// placeholder node and keeps it showing a text attribute; a text field owns
// a label and adds wheel scrolling and a "pulse" that swells the text and
// lets it shrink back. Texts travel as UTF-16 code units, two bytes each,
// low byte first. Main thread only.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AnimationTake.h"
#include "attr_Attr.h"
#include "menu_TextDrawer.h"
#include "qv_Matrix.h"
#include "qv_RasterFont.h"
#include "qv_RasterText.h"
#include "qv_Set.h"

namespace menu {

class Label {
 public:
  // The label's group is the node `name` under `parent` when that is a
  // group; a placeholder of another kind (a marker mesh) is replaced in its
  // own group by a new group of that name with its translation,
  // orientation and scale. A "raster_text" node inside the group is reused
  // as it is; otherwise a new raster text gets the font of `fontPath` (the
  // drawer's default when empty) in `colour`, the orientation and the
  // alignment (raster-text flags: 4 centred, 2 right, 0x20 centred
  // vertically, 0x10 bottom). Without a placeholder the label is logged and
  // kept out of the scene: its texts still change, nothing shows them.
  Label(const boost::intrusive_ptr<qv::SetImpl>& parent, TextDrawer& textDrawer, const char* name, int alignment,
        const qv::Quat4& orientation, const std::string& fontPath, uint32_t colour);
  Label(const Label&) = delete;
  Label& operator=(const Label&) = delete;
  virtual ~Label() = default;

  // Follows `source` from now on and shows its value at once.
  virtual void setLabelText(attr::Attr<std::string>& source);
  // Shows 8-bit text, each byte as one code unit; `text` is not touched.
  void setLabelText(const char* text);
  // Shows the value of `text` (pulled from its source) and tells the
  // layout listeners; also `text`'s change callback.
  void updateLabelText();

  // Sets textScale and gives it to the raster text.
  void setTextScale(float x, float y, float z);
  void applyTextScale();

  TextDrawer& textDrawer;
  boost::intrusive_ptr<qv::SetImpl> root;
  // Under root; holds the raster text (the pulse scales it).
  boost::intrusive_ptr<qv::SetImpl> textGroup;
  // Empty when a raster text of the scene was reused.
  boost::intrusive_ptr<qv::RasterFontImpl> font;
  boost::intrusive_ptr<qv::RasterTextImpl> rasterText;
  attr::Attr<std::string> text;
  // Called after every text change (tables lay their rows out again).
  std::vector<std::function<void()>> layoutListeners;
  float textScale[3] = {0.04f, 0.04f, 0.04f};

 private:
  void showUnits(const std::vector<int16_t>& units);
};

class TextField {
 public:
  // `name` is looked up under `root`. Without a label name the label sits
  // at that node inside its parent group; with one, the node is the group
  // and the label sits at the label name inside it.
  TextField(const boost::intrusive_ptr<qv::SetImpl>& root, const char* name, TextDrawer& textDrawer,
            const char* labelName, int alignment, const qv::Quat4& orientation, const std::string& fontPath,
            uint32_t colour);
  TextField(const TextField&) = delete;
  TextField& operator=(const TextField&) = delete;
  virtual ~TextField() = default;

  virtual void setLabelText(attr::Attr<std::string>& source) { label->setLabelText(source); }

  // One frame of scrolling and pulse, dt in ms.
  void update(int dtMs);
  // Adds wheel units to the scroll target; the field gets there in one
  // second from where it is now.
  void scrollBy(int32_t units);
  // Starts a pulse over the clip.
  void startPulse(const AnimationClipParams& clip);

  boost::intrusive_ptr<qv::SetImpl> group;
  std::unique_ptr<Label> label;
  // Only scrollable fields follow the wheel.
  bool scrollable = false;
  bool scrolling = false;
  int32_t targetOffset = 0;
  float currentOffset = 0.0f;
  // Wheel units a second.
  float scrollSpeed = 0.0f;
  AnimationClipTime pulse;
  bool pulsing = false;
  // Translations of the label's root, raster text and text group right
  // after construction; scrolling and pulse move the nodes relative to
  // them.
  float rootBase[3] = {0.0f, 0.0f, 0.0f};
  float textBase[3] = {0.0f, 0.0f, 0.0f};
  float textGroupBase[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace menu

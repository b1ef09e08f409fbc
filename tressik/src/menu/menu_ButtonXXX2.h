// A menu button in a screen's scene: its group node (the clickable
// geometry), an optional label inside it and further nodes its clips move,
// with the pointer's hit test. Main thread only.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <memory>
#include <string>
#include <vector>

#include "controls_Button.h"
#include "menu.pb.h"
#include "menu_Label.h"
#include "qv_SceneNode.h"
#include "qv_Set.h"

namespace menu {

// What the pointer's pick asks of a button (the name is spelled as the
// screens have always known it).
class QVButtonIntefrace {
 public:
  virtual ~QVButtonIntefrace() = default;
  // Whether the picked node belongs to the button.
  virtual bool checkIntersection(boost::intrusive_ptr<qv::SceneNodeImpl> hitNode) = 0;
  virtual controls::Button* getButton() = 0;
};

class ButtonXXX2 : public controls::ButtonBase, public QVButtonIntefrace {
 public:
  // The node is the group called `nodeName` under `searchRoot`; without one
  // the button is never hit and gets no label, but keys still focus and
  // press it.
  ButtonXXX2(const boost::intrusive_ptr<qv::SetImpl>& searchRoot, const char* nodeName);

  void setLabelText(const char* text) override;
  void setLabelText(attr::Attr<std::string>& text) override;
  // Moves the node and then every animated node to the clip position.
  void animate(int position) override;

  controls::Button* getButton() override { return this; }
  // False while hidden; else whether the node or one of the extra hit
  // nodes is the picked node or one of its ancestors.
  bool checkIntersection(boost::intrusive_ptr<qv::SceneNodeImpl> hitNode) override;

  // The label's text scale and alignment (when the button has a label),
  // then the animated nodes the configuration names (names not found are
  // skipped).
  void applyConfig(const menu::config::Button* config);

  boost::intrusive_ptr<qv::SetImpl> searchRoot;
  std::string nodeName;
  boost::intrusive_ptr<qv::SetImpl> node;
  std::vector<boost::intrusive_ptr<qv::SceneNodeImpl>> animatedNodes;
  // Further nodes that count as the button for the pointer.
  std::vector<boost::intrusive_ptr<qv::SceneNodeImpl>> hitNodes;
  std::unique_ptr<Label> label;
};

}  // namespace menu

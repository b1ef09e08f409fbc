/*
 * Builds a test screen with two buttons, one from the scene and one from a duplicate of its node,
 * all within the constructor. The duplicate is named and placed before the buttons are added,
 * since they are looked up by name.
 */
#include "menu_MenuControlsTest.h"

#include "menu_SceneNodes.h"
#include "qv_Camera.h"
#include "qv_Storage.h"

namespace menu {

namespace {

// v rotated by the unit quaternion q.
void rotate(const qv::Quat4& q, float v[3]) {
  // t = 2 (q.xyz x v); v' = v + w t + q.xyz x t
  const float tx = 2.0f * (q.y * v[2] - q.z * v[1]);
  const float ty = 2.0f * (q.z * v[0] - q.x * v[2]);
  const float tz = 2.0f * (q.x * v[1] - q.y * v[0]);
  // Example: a quarter turn about Z, q = (0, 0, 0.7071, 0.7071), with v = (0, 12, 0) gives t =
  // (-16.97, 0, 0) and the result (-12, 0, 0).
  const float x = v[0] + q.w * tx + (q.y * tz - q.z * ty);
  const float y = v[1] + q.w * ty + (q.z * tx - q.x * tz);
  const float z = v[2] + q.w * tz + (q.x * ty - q.y * tx);
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

}  // namespace

MenuControlsTest::MenuControlsTest(TimeController& timeController, TextDrawer& textDrawer)
    : MenuScreen(timeController, textDrawer) {
  showClip = AnimationClipParams{0, 333, false};
  textOrientation = qv::Quat4();
  scene = qv::StorageImpl::instance()->getScene(scenePath);
  if (scene->getBackground()) scene->getBackground()->setColorClearMask(0);

  // The copy stands 12 units higher as the camera sees it.
  if (boost::intrusive_ptr<qv::SceneNodeImpl> original = findSceneNode(*scene, "button")) {
    auto copy = boost::static_pointer_cast<qv::SceneNodeImpl>(original->duplicate());
    // The duplicate needs a name of its own, or a lookup could not tell it from the original.
    copy->setUserIDFromName("button2");
    float up[3] = {0.0f, 12.0f, 0.0f};
    // Without an active camera the offset stays 12 along the Y axis.
    if (boost::intrusive_ptr<qv::CameraImpl> camera = scene->getActiveCamera())
      rotate(camera->getOrientationQuat(), up);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    copy->getTranslation(&x, &y, &z);
    copy->setTranslation(x + up[0], y + up[1], z + up[2]);
    scene->addChild(copy);
  }

  // The negative length plays backwards, from 666 to 333, over the same stretch that hover plays
  // forwards.
  const AnimationClipParams press{666, -333, false};
  const AnimationClipParams hover{333, 333, false};
  for (const char* id : {"button2", "button"}) {
    ButtonXXX2* button = addButton(id);
    if (button->label) button->label->setTextScale(0.04f, 0.04f, 0.04f);
    button->animations.add("press", press);
    button->animations.add("hover", hover);
    attr::connect(getButtonState(id), buttonState);
  }
  getButton("button2")->setLabelText("press me)");
  getButton("button")->setLabelText("me too!");
  focusOrFollowPointer("button2");
}

}  // namespace menu

// The game objects' debug draws: aim marks into the debug lines and the
// object lists of the debug overlay. Built only into debug configurations,
// beside the debug tools.
#include "ap_DebugLines.h"
#include "ap_DebugTools.h"
#include "ap_GameObject.h"
#include "ap_GameObjectAims.h"
#include "ap_GameObjects.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "jgp_FontGlyph.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_StringBuffer.h"

namespace {

// The aim-mark mode that shows only the auto-aim choice, and the cone it is
// chosen in.
constexpr int32_t AutoAimMarks = 3;
constexpr float MarkCone = 20.0f;
constexpr int32_t ObjectListMode = 1;
constexpr int32_t AutoAimListMode = 8;
constexpr int32_t ListTop = 40;
// Only objects of their own pools (not placed in the level scene, not
// bullets) are listed.
constexpr int32_t ListedPool = 2;

class DebugWalk : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<DebugWalk, mid_Object, ap_GameObjectsWalker>("ap_GameObjects::DebugWalk");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void begin() override {}
  int32_t visitNode(m3g_Node* /*node*/) override { return Stop; }
};

class WalkUpdateDebugAimMarks : public DebugWalk {
 public:
  int32_t visitObject(ap_GameObject* object) override {
    if (mode != AutoAimMarks) {
      object->drawDebugAims(lines);
      return Continue;
    }
    ap_GameObjectAim* aim = nullptr;
    object->getAutoAimPriority(*view, MarkCone, &aim);
    if (aim != nullptr) aim->drawDebug(lines);
    return Continue;
  }
  int32_t mode = 0;
  const m3g_Transform* view = nullptr;
  // Not counted: the tools own them.
  ap_DebugLines* lines = nullptr;
};

// The lines of one list, top down from y = 40 in the tools' text colour.
class WalkDrawObjectsList : public DebugWalk {
 public:
  void begin() override {
    y = ListTop;
    graphics->setColor(tools->getTextColor());
  }
  int32_t visitObject(ap_GameObject* object) override {
    if (object->getPoolKind() != ListedPool) return Continue;
    text->setLength(0);
    if (!compose(object)) return Continue;
    jgp_FontGlyph* glyph = tools->getTextGlyph();
    glyph->setColor(tools->getTextColor());
    glyph->setTextFromBuffer(text);
    glyph->draw(graphics, 0, y);
    y += glyph->getHeight();
    ++drawn;
    return Continue;
  }
  // False when the object has no line.
  virtual bool compose(ap_GameObject* object) {
    object->describe(text);
    return true;
  }
  ap_DebugTools* tools = nullptr;
  mid_Graphics* graphics = nullptr;
  // Counted by the caller.
  mid_StringBuffer* text = nullptr;
  int32_t y = 0;
  int32_t drawn = 0;
};

class WalkDrawAutoAimObjectsList : public WalkDrawObjectsList {
 public:
  bool compose(ap_GameObject* object) override {
    ap_GameObjectAim* aim = nullptr;
    const float priority = object->getAutoAimPriority(*view, MarkCone, &aim);
    if (!(priority > 0.0f)) return false;
    text->append(object->getLevelObject().getName());
    text->append(" priority x1000: ");
    text->append(static_cast<int32_t>(priority * 1000.0f));
    return true;
  }
  const m3g_Transform* view = nullptr;
};

}  // namespace

void ap_GameObjectAim::drawDebug(ap_DebugLines* lines) {
  if (lines == nullptr) return;
  ap_DebugLines::Point c, x, y, z;
  getWorldPosition(&c.x);
  getHalfAxes(&x.x, &y.x, &z.x);
  lines->addBox(1, c, x, y, z);
  lines->addCross(1, c, 0.2f * m_record.getRadius());
}

void ap_GameObjectAims::drawDebugAims(ap_DebugLines* lines) {
  for (int32_t i = 0; i < m_aims.size(); ++i) m_aims[i].drawDebug(lines);
}

void ap_GameObject::drawDebugAims(ap_DebugLines* lines) {
  if (m_activeMesh >= 0 && m_activeMesh < m_animEntries.size() && m_animEntries[m_activeMesh].aims != nullptr)
    m_animEntries[m_activeMesh].aims->drawDebugAims(lines);
}

void ap_GameObjects::updateDebugAimMarks(ap_DebugTools* tools, const m3g_Transform& view) {
  if (tools == nullptr || tools->getTraceMode() == 0) return;
  ap_DebugLines* lines = tools->getDebugLines();
  lines->clear(1);
  com_Ref<WalkUpdateDebugAimMarks> walk(new WalkUpdateDebugAimMarks());
  walk->mode = tools->getTraceMode();
  walk->view = &view;
  walk->lines = lines;
  walkObjects(walk.get());
  lines->updateMesh(1);
}

int32_t ap_GameObjects::drawDebugLists(ap_DebugTools* tools, mid_Graphics* graphics, const m3g_Transform& view) {
  if (tools == nullptr || graphics == nullptr) return 0;
  int32_t drawn = 0;
  const int32_t mode = tools->getDisplayMode();
  com_Ref<mid_StringBuffer> text(new mid_StringBuffer());
  if (mode == ObjectListMode) {
    com_Ref<WalkDrawObjectsList> walk(new WalkDrawObjectsList());
    walk->tools = tools;
    walk->graphics = graphics;
    walk->text = text.get();
    walkObjects(walk.get());
    drawn = walk->drawn;
  } else if (mode == AutoAimListMode) {
    com_Ref<WalkDrawAutoAimObjectsList> walk(new WalkDrawAutoAimObjectsList());
    walk->tools = tools;
    walk->graphics = graphics;
    walk->text = text.get();
    walk->view = &view;
    walkObjects(walk.get());
    drawn = walk->drawn;
  } else {
    return 0;
  }
  graphics->setColor(-1);
  return drawn;
}

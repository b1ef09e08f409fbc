/*
 * Builds a level's scene from its data record and then animates, draws and saves what moves in it.
 * The constructor loads the world and registers placeholders, named nodes taken out of the scene
 * graph that serve as animated positions; effect areas, the record board and the sound emitters
 * are then tied to them. Each update moves two clocks: one drives the world, the other the effects
 * and their sounds, and it stands still while the game is paused. The render methods read the
 * effect times left by the last update, so a frame updates first and draws afterwards.
 */
#include "ap_GameLevel.h"

#include <cstdio>
#include <set>
#include <string>

#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameSession.h"
#include "ap_GameSoundEmitter.h"
#include "ap_IGame.h"
#include "ap_RMS.h"
#include "ap_Sounds.h"
#include "ap_Statistics.h"
#include "ap_Types.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "ap_VisEffBase.h"
#include "common/ap_HashContainer.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "jgp_FontGlyph.h"
#include "jgp_RasterFont.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

namespace {

constexpr int32_t PlaceholderCapacity = 150;
constexpr int32_t GroupCapacity = 50;
constexpr int32_t GroupPlaceholderCapacity = 40;
// The record board's text is laid out this many units wide (the float
// bits 0x4381C4B5).
constexpr float RecordBoardUnit = 259.53677f;
constexpr int32_t RecordBoardAlignment = 17;

// Null characters give an empty reference, so a scene or texture name the level data lacks reaches
// loadM3G as a null string.
com_Ref<mid_String> levelText(const char16_t* chars) {
  com_Ref<mid_String> s;
  if (chars != nullptr) mid_String::create(s.slot(), chars);
  return s;
}

// The sound ids of an effect area: none when the first is 243; the first
// to the last when the last is a sound at or after the first; else the
// first alone.
bool soundRange(const ap_LevelEffectData& data, int32_t* first, int32_t* last) {
  *first = data.word(28);
  *last = data.word(32);
  if (*first == ap_GameLevel::NoSound) return false;
  // For instance first 12 and last 9 become 12 to 12, so a caller looping from first to last runs
  // at least once.
  if (*last == ap_GameLevel::NoSound || *last < *first) *last = *first;
  return true;
}

int32_t wrapClock(int32_t clock, int32_t dt) {
  // The sum is taken in 64 bits so that a large step can't overflow. The remainder keeps the sign
  // of the sum, so a negative one is lifted back into range: clock 5 with dt -8 gives -3, then
  // ClockWrap - 3.
  const int64_t next = (static_cast<int64_t>(clock) + dt) % ap_GameLevel::ClockWrap;
  return static_cast<int32_t>(next < 0 ? next + ap_GameLevel::ClockWrap : next);
}

}  // namespace

com_ClassInfo* ap_GameLevel::getClassInfo() {
  return com_ClassInfo::define<ap_GameLevel, ap_GameLevelPart>("ap_GameLevel");
}
com_ClassInfo* ap_GameLevel::getClass() const { return getClassInfo(); }

// An empty record or an entity of another type also gives 0, which findGroupPlaceholder takes to
// mean the level's own table.
int32_t ap_GameLevel::groupKeyOf(const ap_ScriptEntityData& entity) {
  // The root record sits at offset 0, so no entity has key 0.
  return entity && entity.getType() == 2 ? entity.offset() : 0;
}

ap_GameLevel::ap_GameLevel(ap_IGame* game, ap_GameSession* session)
    : m_game(game), m_session(session != nullptr ? session : ap_GameSession::program()) {
  com_store(&m_placeholders, new ap_HashContainer(PlaceholderCapacity));
  m_level = game != nullptr ? game->getLevelData() : nullptr;
  // Without level data the world, the groups, the effects and the board stay empty, which is why
  // later methods test these pointers before use.
  if (m_level == nullptr) return;
  com_Ref<m3g_Node> root;
  game->loadM3G(root.slot(), levelText(m_level->getScene()).get(), levelText(m_level->getTexture(0)).get(),
                levelText(m_level->getTexture(1)).get());
  if (root) com_guardedCast(&m_world, root.get());
  // Must run before initEffects, which only looks placeholders up and would find an empty table.
  initPlaceholders();
  initEffects();
  initLevelBoxes();
  initRecordBoard();
  initEmitters();
}

ap_GameLevel::~ap_GameLevel() {
  // Has to come before m_effects is cleared, since the sounds to unload are read from the effects'
  // records.
  loadSounds(false);
  com_clear(&m_groups);
  m_boxes.clear();
  m_effects.clear();
  com_clear(&m_placeholders);
  com_clear(&m_recordText);
  com_clear(&m_recordLine);
  com_clear(&m_recordPlaceholder);
  m_emitters.clear();
  com_clear(&m_world);
}

// --- Construction -------------------------------------------------------------

void ap_GameLevel::initPlaceholders() {
  com_store(&m_groups, new ap_HashContainer(GroupCapacity));
  // The level objects a placeholder group places: they take their
  // placeholders from their group, not from the level.
  std::set<int32_t> grouped;
  // Each entity of type 2 gets a table of its own from alias to placeholder, so two groups can use
  // the same alias for different nodes. The placeholders themselves are shared through
  // m_placeholders, where the key is the node name.
  const ap_ScriptData script = m_level->getScript();
  for (int32_t g = 0; g < script.getNumGroups(); ++g) {
    const ap_ScriptGroupData group = script.getGroup(g);
    for (int32_t e = 0; e < group.getNumEntities(); ++e) {
      const ap_ScriptEntityData entity = group.getEntity(e);
      if (entity.getType() != 2) continue;
      com_Ref<ap_HashContainer> aliases(new ap_HashContainer(GroupPlaceholderCapacity));
      // The table is stored before it is filled and even if none of its nodes is found, so a known
      // group with a missing alias simply yields null.
      m_groups->put(groupKeyOf(entity), aliases.get());
      for (int32_t p = 0; p < entity.getNumPlaceholders(); ++p) {
        const ap_ScriptPlaceholderData entry = entity.getPlaceholder(p);
        com_Ref<ap_GamePlaceholder> placeholder;
        initPlaceholder(placeholder.slot(), entry.getNodeName());
        if (placeholder) aliases->put(ap_UtilsAlg::hash(entry.getAlias()), placeholder.get());
      }
      // A record's offset identifies it, so the same object met again in the level's own list
      // below is recognised and skipped.
      for (int32_t o = 0; o < entity.getNumObjects(); ++o) grouped.insert(entity.getObject(o).offset());
    }
  }
  for (int32_t i = 0; i < m_level->getNumObjects(); ++i) {
    const ap_LevelObjectData object = m_level->getObject(i);
    if (grouped.count(object.offset()) != 0) continue;
    for (int32_t p = 0; p < object.getNumPlaceholders(); ++p) {
      com_Ref<ap_GamePlaceholder> placeholder;
      initPlaceholder(placeholder.slot(), object.getPlaceholderName(p));
    }
  }
  // Registers the effects' placeholders under their own names, which is where initEffects looks
  // for them with group key 0.
  for (int32_t i = 0; i < m_level->getNumEffects(); ++i) {
    com_Ref<ap_GamePlaceholder> placeholder;
    initPlaceholder(placeholder.slot(), m_level->getEffect(i).getPlaceholder());
  }
}

void ap_GameLevel::initEffects() {
  mid_Random* random = m_session != nullptr ? m_session->getRandom() : nullptr;
  const int32_t n = m_level->getNumEffects();
  // Sized once before the loop, because the references and slots taken into the elements would
  // dangle if the vector grew later.
  m_effects.resize(n);
  for (int32_t i = 0; i < n; ++i) {
    Effect& e = m_effects[i];
    e.data = m_level->getEffect(i);
    findGroupPlaceholder(e.placeholder.slot(), ap_UtilsAlg::hash(e.data.getPlaceholder()), 0);
    m_game->loadM3G(e.node.slot(), levelText(e.data.getScene()).get(), levelText(e.data.string(12)).get(),
                    levelText(e.data.string(16)).get());
    // A phase from 0 to 65535 that update adds to the effect clock, so that effects sharing a
    // scene don't move in step. It isn't saved; without a random source it is 0.
    e.startOffset = random != nullptr ? static_cast<uint16_t>(random->nextInt() & 0xFFFF) : 0;
    ap_VisEffBase::create(e.visual.slot(), e.data.word(20));
    if (e.visual) {
      if (random != nullptr) e.visual->setRandom(random);
      e.visual->attach(e.node.get());
    }
    com_Ref<m3g_Node> boxMesh;
    ap_BBox::initFromNode(boxMesh.slot(), &e.box, e.node.get(), u"bbox");
    // A missing box is only logged: the effect stays in the list, so indices and the saved-game
    // layout still match the level data.
    if (!boxMesh) {
      char identity[16];
      std::snprintf(identity, sizeof identity, "0x%08x",
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.node.get()) & 0xFFFFFFFFu));
      ap_gameError().write("ap_GameLevel::initEffects(): failed to init bbox in ").write(identity).write("\n");
    }
  }
  loadSounds(true);
}

// Loading and unloading walk the same ranges, both ends included. A sound used by two effects is
// therefore loaded twice and unloaded twice.
void ap_GameLevel::loadSounds(bool load) {
  ap_Sounds* sounds = m_session != nullptr ? m_session->getSound() : nullptr;
  if (sounds == nullptr) return;
  for (const Effect& e : m_effects) {
    int32_t first = 0, last = 0;
    if (!soundRange(e.data, &first, &last)) continue;
    for (int32_t id = first; id <= last; ++id) {
      if (load)
        sounds->load(id);
      else
        sounds->unload(id);
    }
  }
}

void ap_GameLevel::initLevelBoxes() {
  m_boxes.reserve(10);
  if (m_world == nullptr) return;
  for (;;) {
    Box record;
    com_Ref<m3g_Node> mesh;
    ap_BBox::initFromNode(mesh.slot(), &record.box, m_world, u"bbox_level");
    if (!mesh) break;
    // Renamed, so that the next search finds the next box.
    mesh->userId = 0;
    // The box mesh's parent is kept because renderBoxes switches rendering on it, which hides the
    // whole branch below it and not just the box.
    record.node = com_Ref<m3g_Node>(mesh->parent);
    m_boxes.push_back(record);
  }
}

void ap_GameLevel::initRecordBoard() {
  const ap_RecordBoardData board = m_level->getRecordBoard();
  if (!board) return;
  initPlaceholder(&m_recordPlaceholder, board.getPlaceholder());
  // With no placeholder m_recordText stays null, and renderRecordBoard then draws nothing.
  if (m_recordPlaceholder == nullptr) return;
  com_Ref<jgp_RasterFont> font;
  m_game->getAuxObject(font.slot());
  com_Ref<mid_String> holder;
  int32_t score = 0;
  ap_Statistics* statistics = m_session != nullptr ? m_session->getStatistics() : nullptr;
  const int32_t level = m_session != nullptr ? m_session->getCurLevel() : -1;
  // Outside the valid levels, including the -1 used when there is no session, the board shows an
  // empty name and a score of 0.
  if (statistics != nullptr && level >= 0 && level < ap_Statistics::LevelCount) {
    holder = com_Ref<mid_String>(statistics->getLevel(level).scoreHolder);
    score = statistics->getLevel(level).bestScore;
  }
  // Holder "Ann" with score 1200 gives "<1>Ann 1200</1>". The text is built once, from the
  // statistics as they stand when the level is constructed.
  std::u16string text = u"<1>";
  if (holder) text.append(holder->chars(), static_cast<std::size_t>(holder->length()));
  text += u" ";
  for (char c : std::to_string(score)) text.push_back(static_cast<char16_t>(c));
  text += u"</1>";
  mid_String::create(&m_recordLine, text.c_str());
  com_store(&m_recordText, new jgp_FontGlyph(font.get(), false, -1));
  m_recordText->setTextWithTop(m_recordLine, 0, RecordBoardAlignment);
}

void ap_GameLevel::initEmitters() {
  const int32_t n = m_level->getNumSoundEmitters();
  m_emitters.reserve(n);
  for (int32_t i = 0; i < n; ++i) {
    const ap_SoundEmitterData record = m_level->getSoundEmitter(i);
    com_Ref<ap_GamePlaceholder> placeholder;
    // Emitters may name nodes that nothing has registered yet, so this creates the placeholder if
    // needed. One that isn't found is passed on as null.
    initPlaceholder(placeholder.slot(), record.getPlaceholder());
    m_emitters.push_back(
        com_Ref<ap_GameSoundEmitter>(new ap_GameSoundEmitter(record, m_game, placeholder.get(), m_session)));
  }
}

void ap_GameLevel::resetEmitters() {
  for (auto& emitter : m_emitters) emitter->reset();
}

// --- Placeholders -------------------------------------------------------------

void ap_GameLevel::initPlaceholder(ap_GamePlaceholder** out, const char16_t* name) {
  // Cleared first, so that a failed search leaves the caller with null.
  com_clear(out);
  // The hash serves both as the table key and as the user id searched for in the world.
  const int32_t key = ap_UtilsAlg::hash(name);
  com_Ref<mid_Object> known;
  // A repeated name has to be answered from the table: the first request took the node out of the
  // world, so a new search there would fail. Names that weren't found aren't stored, and are
  // searched and logged again each time.
  m_placeholders->get(key, known.slot());
  if (known) {
    com_store(out, static_cast<ap_GamePlaceholder*>(known.get()));
    return;
  }
  com_Ref<m3g_Object3D> found;
  if (m_world != nullptr && name != nullptr) m_world->find(key, found.slot());
  com_Ref<m3g_Node> node;
  if (found && com_isInstance<m3g_Node>(found.get())) node = com_Ref<m3g_Node>(static_cast<m3g_Node*>(found.get()));
  // The world itself is refused like a missing node.
  if (!node || node.get() == static_cast<m3g_Node*>(m_world)) {
    ap_gameError().write("ap_GameLevel::initPlaceholder(): ").write("Node ").write(name != nullptr ? name : u"");
    ap_gameError().write(" is not found in level\n");
    return;
  }
  com_Ref<ap_GamePlaceholder> placeholder(new ap_GamePlaceholder());
  // This counted reference keeps the node alive once it is removed from its parent.
  com_store(&placeholder->node, node.get());
  placeholder->name = name;
  // Takes the parent's transform, not the node's, because getPlaceholderTransform adds the node's
  // own animated part for each time asked. It must be read before removeChild cuts the link to the
  // parent.
  if (node->parent != nullptr) node->parent->getTransformTo(m_world, &placeholder->transform);
  ap_IntRange range;
  // The range starts inverted so that any real key time replaces both ends. If it is still
  // inverted afterwards, no animation was found.
  range.min = 2147483647;
  range.max = -2147483647 - 1;
  ap_UtilsM3G::collectAnimRanges(node.get(), &range);
  if (range.max < range.min) range.clear();
  placeholder->rangeMin = range.min;
  placeholder->rangeMax = range.max;
  // Placeholders are places, not things to draw.
  if (node->parent != nullptr && ap_UtilsM3G::isGroup(node->parent))
    static_cast<m3g_Group*>(node->parent)->removeChild(node.get());
  m_placeholders->put(key, placeholder.get());
  com_store(out, placeholder.get());
}

// Group key 0 searches the level's table, where the key is the hash of a node name; any other key
// searches that group's table by alias hash. An unknown group or alias gives null.
void ap_GameLevel::findGroupPlaceholder(ap_GamePlaceholder** out, int32_t aliasKey, int32_t groupKey) {
  com_clear(out);
  com_Ref<mid_Object> found;
  if (groupKey == 0) {
    m_placeholders->get(aliasKey, found.slot());
  } else {
    com_Ref<mid_Object> group;
    if (m_groups != nullptr) m_groups->get(groupKey, group.slot());
    if (group) static_cast<ap_HashContainer*>(group.get())->get(aliasKey, found.slot());
  }
  if (found) com_store(out, static_cast<ap_GamePlaceholder*>(found.get()));
}

void ap_GameLevel::getPlaceholderTransform(ap_GamePlaceholder* placeholder, int32_t time, m3g_Transform* out) {
  // Without a placeholder the result is the identity, so whatever is placed with it stands at the
  // world's origin.
  out->setIdentity();
  if (placeholder == nullptr || placeholder->node == nullptr) return;
  uint8_t handled = 0;
  // Poses the node for the given time before it is read. This changes the shared node, so the
  // result depends on the time passed here and not on earlier calls.
  placeholder->node->animate(time, &handled);
  m3g_Transform local;
  placeholder->node->getCompositeTransform(&local);
  *out = placeholder->transform;
  // The parent's fixed transform comes first and the node's animated one is applied inside it; the
  // reverse order would move the node in the wrong space.
  out->postMultiply(local);
}

void ap_GameLevel::getLevelRoot(m3g_Node** out) { com_store(out, static_cast<m3g_Node*>(m_world)); }

// --- Frames -------------------------------------------------------------------

void ap_GameLevel::update(int32_t dt) {
  const bool paused = m_game != nullptr && m_game->getUpdateFlag();
  uint8_t handled = 0;
  if (m_world != nullptr) m_world->animate(m_levelTime, &handled);
  // Runs even while paused, unlike m_effectClock at the end of this method, so the world's own
  // animation goes on during a pause.
  m_levelTime = wrapClock(m_levelTime, dt);
  const int32_t rate = m_level != nullptr ? m_level->word(52) : 0;
  ap_Sounds* sounds = m_session != nullptr ? m_session->getSound() : nullptr;
  for (Effect& e : m_effects) {
    const bool enabled = m_game->checkFlagCondition(e.data.getCondition());
    if (!paused && e.visual) e.visual->update(dt, enabled);
    ap_GamePlaceholder* place = e.placeholder.get();
    if (place != nullptr && place->rangeMin != place->rangeMax) {
      // Loops the effect clock over the placeholder's animation: range 1000 to 3000 at clock 4500
      // gives 1000 + 4500 % 2000 = 1500. The test above rules out a zero divisor.
      e.time = place->rangeMin + m_effectClock % (place->rangeMax - place->rangeMin);
      const int32_t first = e.data.word(28), last = e.data.word(32);
      if (first < NoSound && last < NoSound) {
        // Converts the record's position to milliseconds: 45 at a rate of 30 gives 1500. A zero
        // rate gives -1 instead of a division by zero.
        const int64_t soundTime = rate != 0 ? static_cast<int64_t>(e.data.word(36)) * 1000 / rate : -1;
        // The sound starts in the frame whose step crosses its time. The window includes its start
        // but not its end, so a time of 1016 is passed over in the step 1000 to 1016 and played in
        // the step from 1016.
        if (enabled && !paused && sounds != nullptr && e.previousTime <= soundTime && soundTime < e.time) {
          m3g_Transform where;
          getPlaceholderTransform(place, e.time, &where);
          // Elements 3, 7 and 11 are the translation column of the row-ordered matrix.
          const float position[3] = {where.m[3], where.m[7], where.m[11]};
          sounds->playAtPosition(first, last, position);
        }
        // Stored even when the effect is disabled, so enabling it later doesn't play a sound whose
        // moment has passed.
        e.previousTime = e.time;
      }
    }
    if (e.node) e.node->animate(wrapClock(m_effectClock, e.startOffset), &handled);
  }
  if (!paused) m_effectClock = wrapClock(m_effectClock, dt);
  for (auto& emitter : m_emitters) emitter->update(dt);
}

void ap_GameLevel::renderBoxes(m3g_Graphics3D* graphics) {
  const m3g_Transform identity;
  for (Box& b : m_boxes) {
    float extent[4];
    ap_BBox::getExtent2D(b.box, identity, extent);
    b.visible = !m_game->isOutsideView(extent);
    // Has to be set before the world is rendered below, as the flags decide which branches that
    // call draws.
    if (b.node) b.node->setRenderingEnable(b.visible);
  }
  if (graphics != nullptr && m_world != nullptr) graphics->render(m_world, nullptr);
}

void ap_GameLevel::renderEffects(m3g_Graphics3D* graphics) {
  for (Effect& e : m_effects) {
    e.visible = false;
    // An effect without a visual isn't drawn, though update still animates its node. The flag was
    // cleared first, so each early exit leaves the effect marked as not visible.
    if (!e.visual || !e.visual->apply() || !e.node) continue;
    m3g_Transform placed;
    getPlaceholderTransform(e.placeholder.get(), e.time, &placed);
    float extent[4];
    ap_BBox::getExtent2D(e.box, placed, extent);
    // The box is tested where the placeholder stands at this effect's time, so a moving effect is
    // dropped and taken up again as it crosses the view's edge.
    if (m_game->isOutsideView(extent)) continue;
    if (graphics != nullptr) graphics->render(e.node.get(), &placed);
    e.visible = true;
  }
}

void ap_GameLevel::renderRecordBoard(m3g_Graphics3D* graphics) {
  if (m_recordPlaceholder == nullptr || m_recordText == nullptr || graphics == nullptr) return;
  const float s = m_level->getRecordBoard().getTextSize();
  m3g_Transform placed;
  getPlaceholderTransform(m_recordPlaceholder, 0, &placed);
  // Scales the layout width to the board's size, so a size of half RecordBoardUnit gives 0.5. The
  // negative factor flips the text's vertical axis.
  placed.postScale(s / RecordBoardUnit, -s / RecordBoardUnit, 1.0f);
  m_recordText->render3D(graphics, placed, 0, 0, 0, 0, -1, -1);
}

// --- Saved games --------------------------------------------------------------

void ap_GameLevel::saveState(mid_DataOutputStream* out) {
  // Fields go out in the order loadState reads them, with no effect count or marker for a missing
  // visual. A saved state therefore fits only a level built from the same data.
  out->writeInt(m_levelTime);
  out->writeInt(m_effectClock);
  for (Effect& e : m_effects) {
    if (e.visual) e.visual->saveState(out);
    out->writeInt(e.time);
    out->writeInt(e.previousTime);
  }
}

void ap_GameLevel::loadState(mid_DataInputStream* in) {
  // The bounds given to readInt match the span that wrapClock keeps the clocks in.
  m_levelTime = ap_UtilsRMS::readInt(in, 0, ClockWrap);
  m_effectClock = ap_UtilsRMS::readInt(in, 0, ClockWrap);
  for (Effect& e : m_effects) {
    if (e.visual) e.visual->loadState(in);
    e.time = ap_UtilsRMS::readInt(in, 0, ClockWrap);
    e.previousTime = ap_UtilsRMS::readInt(in, 0, ClockWrap);
  }
}

/*
 * Runs and draws the display over the level from one M3G world: digits, hearts, wave gauge, bonus
 * icon and counter, arrows at the sides and the stereo depth slider. The constructor loads the
 * world and defines the items by fixed index; initAfterListener() must follow, as it makes the
 * labels, shared modes and materials. In each frame update() moves shown values towards their
 * targets and flips flags, which isItemEnabled() reports to the item container. render() then
 * draws the world in passes chosen by camera scope. Pointer input sets the side speed and the
 * depth, and the game state follows the slider as it opens and closes.
 */
#include "ap_GameHUD.h"

#include <cmath>
#include <string>

#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameSession.h"
#include "ap_GameTutorial.h"
#include "ap_IGame.h"
#include "ap_MenuBase.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Settings.h"
#include "ap_Sounds.h"
#include "ap_Statistics.h"
#include "ap_TextLabel.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "ap_VibeTonz.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "jgp_RasterFont.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_PolygonMode.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_VertexBuffer.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

constexpr int32_t HudMemoryLevel = 15;
// The click of the HUD's buttons and its vibration pattern.
constexpr int32_t HudClickSound = 68;
constexpr int32_t HudClickPattern = 0;
// Indicator alphas: the side hints show at 127; an enemy's indicator fades
// in to 63 and then pulses between 63 and 175.
constexpr int32_t HudSideAlpha = 127;
constexpr int32_t HudPulseLow = 63;
constexpr int32_t HudPulseHigh = 175;
// The pointer scrolls the player when it is pushed past this far an edge.
constexpr float HudEdgeZone = 0.95f;
// Units per second: update() multiplies it by the frame's milliseconds and 0.001, so a frame of 40
// ms moves the player's offset by 0.14.
constexpr float HudSideSpeed = 3.5f;

// The order is tied to the bonus kinds: showBonusKind() shows entry i for kind i + 2, so moving a
// name here changes which arrow a kind displays.
const char16_t* const HudBonusMeshes[6] = {u"irn_arrow", u"gld_arrow", u"tri_arrow",
                                           u"mrk_arrow", u"frz_arrow", u"exp_arrow"};
const char16_t* const HudIndicatorNodes[4] = {u"Arrow_L", u"Arrow_R", u"Arrow_E_L", u"Arrow_E_R"};
const char16_t* const HudScoreAnims[5] = {u"anim_text_01", u"anim_text_02", u"anim_text_03", u"anim_text_04",
                                          u"anim_text_05"};
const char16_t* const HudTimeAnims[5] = {u"anim_bntime_01", u"anim_bntime_02", u"anim_bntime_03", u"anim_bntime_04",
                                         u"anim_bntime_05"};
const char16_t* const HudScoreLabels[5] = {u"text_digit01", u"text_digit02", u"text_digit03", u"text_digit04",
                                           u"text_digit05"};
const char16_t* const HudTimeLabels[5] = {u"text_bntime01", u"text_bntime02", u"text_bntime03", u"text_bntime04",
                                          u"text_bntime05"};

}  // namespace

// --- The enemy walker ---------------------------------------------------------

com_ClassInfo* WalkEnemyArrowVisible::getClassInfo() {
  return com_ClassInfo::define<WalkEnemyArrowVisible, mid_Object, ap_GameObjectsWalker>("WalkEnemyArrowVisible");
}
com_ClassInfo* WalkEnemyArrowVisible::getClass() const { return getClassInfo(); }

// A negative override means that none is set, so zero is still a usable override.
float WalkEnemyArrowVisible::viewExtent() const {
  return extentOverride >= 0.0f ? extentOverride : ap_RES::getViewExtent();
}

// The walk stops at the first object that lies off screen on the wanted side. `found` is not reset
// here; updateEnemyIndicator() clears it before each walk.
int32_t WalkEnemyArrowVisible::visitObject(ap_GameObject* object) {
  if (object == nullptr) return Continue;
  // Both the type and the placed object must ask for the indicator.
  if (object->getTypeData().word(84) == 0 || object->getLevelObject().word(28) == 0 || !object->isOnRoute())
    return Continue;
  if (object->getHealth() == 0 && object->getCurrentRoute().getType() == 3) return Continue;
  m3g_Transform where;
  object->getTransform(&where);
  float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  where.transform(p);
  const float dy = p[1] - player[1];
  // Objects behind the player or nearly level with him are passed over, which also keeps the
  // division below away from zero and negative distances.
  if (dy < 0.1f) return Continue;
  const float dx = p[0] - player[0];
  // The ratio is how far aside the object lies for its distance ahead: 6 aside and 4 ahead give
  // 1.5, which is outside a view extent of 1. The negated test also passes over a NaN.
  if (!(std::fabs(dx / dy) > viewExtent())) return Continue;
  const int32_t at = dx > 0.0f ? Right : dx < 0.0f ? Left : 0;
  if (at != side) return Continue;
  found = true;
  return Stop;
}

// --- Construction -------------------------------------------------------------

com_ClassInfo* ap_GameHUD::getClassInfo() {
  return com_ClassInfo::define<ap_GameHUD, ap_GameHUDPart, ap_MenuItemListener>("ap_GameHUD");
}
com_ClassInfo* ap_GameHUD::getClass() const { return getClassInfo(); }

ap_GameHUD::ap_GameHUD(ap_IGame* game, ap_GameSession* session)
    : m_game(game), m_session(session != nullptr ? session : ap_GameSession::program()) {
  com_store(&m_walker, new WalkEnemyArrowVisible());
  {
    com_Ref<mid_String> file(new mid_String("/hud.m3g"));
    com_Ref<mid_String> texture(new mid_String(isBonusLevel() ? "/hudg.ctx" : "/hud.ctx"));
    com_Ref<m3g_Node> loaded;
    if (m_game != nullptr) m_game->loadM3G(loaded.slot(), file.get(), texture.get(), nullptr);
    if (loaded) com_guardedCast(&m_world, loaded.get());
  }
  if (m_world != nullptr && m_world->getActiveCamera() != nullptr) {
    m_world->getActiveCamera()->scope = -1;
    ap_RES::fitCamera(m_world->getActiveCamera(), false, false);
    com_Ref<mid_String> aligner(new mid_String("top_aligner"));
    ap_RES::compensateNamedNodeShift(m_world, aligner.get());
  }
  // The indices are fixed and also used by isItemEnabled() and onItemClicked(): 0 is the menu
  // button, 1 the 3D button, 2 the depth slider, 3 the bonus icon, 4 the bonus counter, 5 to 9 the
  // score digits and 10 to 14 the time digits.
  com_store(&m_items, new ap_MenuItemContainer(this, ItemCount));
  defineItem(0, u"touch_menu", u"anim_menu", 8);
  m_items->setItemStateAnim(0, 0, 300, 1600);
  for (int32_t i = 0; i < 5; ++i) defineItem(5 + i, nullptr, HudScoreAnims[i], 0);
  for (int32_t i = 0; i < 5; ++i) defineItem(10 + i, nullptr, HudTimeAnims[i], 0);
  defineItem(1, u"touch_3d", u"anim_3d", 8);
  m_items->setItemStateAnim(1, 0, 300, 1600);
  findNode(&m_button3D, u"anim_3d");
  defineItem(2, u"touch_3d_slider", u"anim_3d_slider", 7);
  // State 1 runs the slider's animation from 0 to 500, and state 2 runs the same stretch
  // backwards.
  m_items->setItemStateAnim(2, 1, 0, 500);
  m_items->setItemStateAnim(2, 2, 500, 0);
  const int32_t mode = m_session->getGameMode();
  findNode(&m_waveNode, u"anim_wave");
  if (m_waveNode != nullptr) m_waveNode->setRenderingEnable(mode != 1 && mode != 3);
  findNode(&m_hearts, u"Hearts");
  if (m_hearts != nullptr) m_hearts->setRenderingEnable(mode != 3);
  defineItem(3, nullptr, u"anim_bonus", 0);
  m_items->setItemStateAnim(3, 1, 0, 500);
  m_items->setItemStateAnim(3, 2, 500, 0);
  defineItem(4, nullptr, u"anim_bonus_number", 0);
  m_items->setItemStateAnim(4, 1, 0, 300);
  m_items->setItemStateAnim(4, 2, 300, 600);
  // Entries 0 to 9 hold the digits and entry 10 the colon, which is why getDigit() answers 10 for
  // the place between minutes and seconds.
  com_store(&m_digitTexts, com_RefArray::create(11));
  for (int32_t i = 0; i < 11 && m_digitTexts != nullptr; ++i) {
    com_Ref<mid_String> text;
    mid_String::valueOf(text.slot(), static_cast<char16_t>(i < 10 ? u'0' + i : u':'));
    m_digitTexts->set(i, text.get());
  }
}

ap_GameHUD::~ap_GameHUD() {
  com_clear(&m_tutorial);
  com_clear(&m_button3D);
  for (int32_t i = 5; i >= 0; --i) com_clear(&m_bonusIcons[i]);
  com_clear(&m_waveNode);
  com_clear(&m_knob);
  com_clear(&m_digitTexts);
  com_clear(&m_items);
  com_clear(&m_polygon);
  com_clear(&m_compositing);
  com_clear(&m_hearts);
  com_clear(&m_world);
  com_clear(&m_walker);
  for (Indicator& indicator : m_indicators) {
    com_clear(&indicator.node);
    com_clear(&indicator.material);
  }
  com_clear(&m_background);
}

void ap_GameHUD::defineItem(int32_t index, const char16_t* touch, const char16_t* anim, int32_t type) {
  m_items->initItem(index, touch, anim, type, false, false, 0);
}

// The answer picks the texture, the blending and the way the indicators get their strength, so
// these three must agree. Without a game it is false.
bool ap_GameHUD::isBonusLevel() { return m_game != nullptr && m_game->getCurLevel(); }

// The result is emptied first, so a node that is missing leaves null and a log entry instead of an
// old reference. Callers go on without the node.
void ap_GameHUD::findNode(m3g_Node** out, const mid_String* name) {
  com_clear(out);
  if (m_world == nullptr || name == nullptr) return;
  ap_UtilsM3G::findNode(out, m_world, name);
  if (*out == nullptr) {
    com_LogStream& log = ap_gameError().write("ap_GameHUD::findNode(): ").write("Node ");
    log.write(std::u16string(name->chars(), static_cast<size_t>(name->length())).c_str());
    log.write(" is not found\n");
  }
}

void ap_GameHUD::findNode(m3g_Node** out, const char16_t* name) {
  com_Ref<mid_String> text(new mid_String(name));
  findNode(out, text.get());
}

// An index outside the table, such as the -1 from getDigit(), leaves the result empty.
void ap_GameHUD::digitText(int32_t index, mid_String** out) {
  com_clear(out);
  if (m_digitTexts == nullptr || index < 0 || index >= m_digitTexts->length()) return;
  com_guardedCast(out, m_digitTexts->get(index));
}

void ap_GameHUD::createTutorial() {
  com_Ref<ap_GameTutorial> tutorial(new ap_GameTutorial(m_game, m_session));
  com_store(&m_tutorial, tutorial.get());
}

bool ap_GameHUD::isTutorialRunning() { return m_tutorial != nullptr && m_tutorial->isRunning(); }

void ap_GameHUD::finishTutorial() {
  if (m_tutorial != nullptr) m_tutorial->finish();
}

void ap_GameHUD::setScope(m3g_Node* node, int32_t scope) {
  if (node != nullptr) node->scope = scope;
}

// The time is a place on the node's animation track, not a duration. Hearts and wave use it as a
// gauge reading.
void ap_GameHUD::animateNode(m3g_Node* node, int32_t time) {
  if (node == nullptr) return;
  uint8_t handled = 1;
  node->animate(time, &handled);
}

// Walks down through the groups and gives each mesh the shared modes, so m_compositing and
// m_polygon must exist before the call. Vertex colour and material are set to white, which leaves
// the texture's own colours unchanged when it is modulated. Only the first submesh's appearance is
// changed.
void ap_GameHUD::prepareMeshes(m3g_Node* node) {
  if (node == nullptr) return;
  if (ap_UtilsM3G::isGroup(node)) {
    m3g_Group* group = static_cast<m3g_Group*>(node);
    for (int32_t i = 0; i < ap_UtilsM3G::getChildCount(group); ++i) {
      com_Ref<m3g_Node> child;
      ap_UtilsM3G::getChild(child.slot(), group, i);
      prepareMeshes(child.get());
    }
    return;
  }
  if (!ap_UtilsM3G::isMesh(node)) return;
  m3g_Mesh* mesh = static_cast<m3g_Mesh*>(node);
  com_Ref<m3g_VertexBuffer> buffer;
  mesh->getVertexBuffer(buffer.slot());
  if (buffer) buffer->setDefaultColor(static_cast<int32_t>(0xFFFFFFFF));
  m3g_Appearance* appearance = mesh->getSubmeshCount() > 0 ? mesh->getAppearance(0) : nullptr;
  if (appearance == nullptr) return;
  if (appearance->material != nullptr)
    appearance->material->setColor(m3g_Material::AMBIENT | m3g_Material::DIFFUSE, static_cast<int32_t>(0xFFFFFFFF));
  com_store(&appearance->compositingMode, m_compositing);
  com_store(&appearance->polygonMode, m_polygon);
  if (appearance->textures[0] != nullptr) appearance->textures[0]->blending = m3g_Texture2D::FUNC_MODULATE;
}

// The arrow gets its own appearance and material, because the file may share them between nodes
// and a fade would then recolour the others too. The scope decides in which pass of render() the
// arrow is drawn.
void ap_GameHUD::bindIndicator(int32_t i, const char16_t* name, int32_t scope) {
  Indicator& indicator = m_indicators[i];
  findNode(&indicator.node, name);
  if (indicator.node == nullptr) return;
  setScope(indicator.node, scope);
  com_Ref<m3g_Appearance> first;
  ap_UtilsM3G::findAppearance(first.slot(), indicator.node, -1);
  if (first) {
    com_Ref<m3g_Object3D> copied;
    first->duplicate(copied.slot());
    com_Ref<m3g_Appearance> copy;
    if (copied) com_guardedCast(copy.slot(), copied.get());
    if (copy) {
      ap_UtilsM3G::setAppearance(indicator.node, copy.get(), -1);
      if (copy->material != nullptr) {
        com_Ref<m3g_Object3D> material;
        // Duplicating an appearance copies only the reference to its material, so the material
        // needs a copy of its own.
        copy->material->duplicate(material.slot());
        com_Ref<m3g_Material> own;
        if (material) com_guardedCast(own.slot(), material.get());
        com_store(&copy->material, own.get());
      }
      if (copy->compositingMode != nullptr) {
        com_Ref<m3g_Object3D> mode;
        copy->compositingMode->duplicate(mode.slot());
        com_Ref<m3g_CompositingMode> own;
        if (mode) com_guardedCast(own.slot(), mode.get());
        if (own) {
          own->setDepthTestEnable(false);
          own->setAlphaWriteEnable(false);
        }
        com_store(&copy->compositingMode, own.get());
      }
      com_store(&indicator.material, copy->material);
    }
  }
  applyIndicatorColour(i);
}

// The steps depend on their order: the meshes take the modes made in step 4, the indicators copy
// appearances that step 5 has already changed, and the knob's resting place must be known before
// the last step sets the depth.
void ap_GameHUD::initAfterListener() {
  com_Ref<jgp_RasterFont> font;
  if (m_game != nullptr) m_game->getAuxObject(font.slot());
  // 1. The ten digit labels.
  for (int32_t i = 5; i <= 14; ++i) {
    const char16_t* node = i <= 9 ? HudScoreLabels[i - 5] : HudTimeLabels[i - 10];
    // Items count from the left and digit places from the right. Item 5 therefore shows place 9,
    // the highest digit of the score, and item 14 shows place 0, the units of the seconds.
    const int32_t digit = getDigit(14 - i);
    com_Ref<mid_String> text;
    digitText(digit, text.slot());
    com_Ref<ap_TextLabel> label(new ap_TextLabel(node, text.get(), font.get(), 17, false, nullptr, false));
    label->setScale(7.0f);
    m_shownDigits[14 - i] = digit;
    m_items->setItemLabel(i, label.get());
    m_items->setItemStateAnim(i, 1, 0, 300);
    m_items->setItemStateAnim(i, 2, 300, 600);
  }
  // 2. The bonus counter.
  {
    com_Ref<mid_String> text;
    mid_String::valueOf(text.slot(), m_game != nullptr ? m_game->getBowState() : 0);
    com_Ref<ap_TextLabel> label(new ap_TextLabel(u"bonus_number", text.get(), font.get(), 17, false, nullptr, false));
    label->setScale(6.0f);
    m_items->setItemLabel(4, label.get());
    m_items->setItemStateAnim(4, 1, 0, 300);
    m_items->setItemStateAnim(4, 2, 300, 600);
  }
  // 3. The HUD draws over the level: depth cleared, colours kept.
  com_store(&m_background, new m3g_Background());
  m_background->flags =
      static_cast<uint8_t>((m_background->flags & ~m3g_Background::ColorClear) | m3g_Background::DepthClear);
  if (m_world != nullptr) m_world->setBackground(m_background);
  // 4. The modes every HUD mesh shares.
  com_store(&m_compositing, new m3g_CompositingMode());
  m_compositing->setDepthTestEnable(false);
  m_compositing->setDepthWriteEnable(false);
  m_compositing->setAlphaWriteEnable(false);
  m_compositing->setBlending(isBonusLevel() ? m3g_CompositingMode::ALPHA_ADD : m3g_CompositingMode::ALPHA);
  com_store(&m_polygon, new m3g_PolygonMode());
  m_polygon->setCulling(m3g_PolygonMode::CULL_NONE);
  // 5.
  prepareMeshes(m_world);
  // 6. The indicators, each with its own appearance and material.
  for (int32_t i = 0; i < 4; ++i) bindIndicator(i, HudIndicatorNodes[i], i < 2 ? 1 : 2);
  // 7.
  ap_MenuBase::initItems(m_items, m_world);
  // 8. The knob of the depth slider.
  {
    com_Ref<m3g_Node> slider;
    findNode(slider.slot(), u"anim_3d_slider");
    if (slider) {
      com_Ref<m3g_Object3D> light;
      slider->find(ap_UtilsAlg::hash(u"light"), light.slot());
      if (light) com_guardedCast(&m_knob, light.get());
    }
    setScope(m_knob, 2);
    // The resting place is kept apart, so that setDepth() can start from it each time and its
    // shifts do not add up.
    if (m_knob != nullptr) m_knob->getTransform(&m_knobBase);
  }
  // 9.
  const int32_t range[2] = {300, 301};
  m_items->update(range, 0, false);
  // 10.
  placeWave();
  // 11.
  {
    com_Ref<m3g_Node> gauge;
    findNode(gauge.slot(), u"wave_gauge");
    setScope(gauge.get(), 2);
  }
  // 12. The bonus icons share one texture.
  {
    com_Ref<mid_String> name(new mid_String("bn2.ctx"));
    com_Ref<m3g_Texture2D> texture;
    if (m_game != nullptr) m_game->loadTex(texture.slot(), name.get());
    for (int32_t i = 0; i < 6; ++i) createBonus(&m_bonusIcons[i], HudBonusMeshes[i], texture.get());
  }
  // 13, 14.
  showBonusKind(m_bonusKind);
  ap_Settings* settings = m_session->getSettings();
  setDepth(settings != nullptr ? settings->stereoDepth : ap_Settings::DefaultDepth);
}

void ap_GameHUD::createBonus(m3g_Mesh** out, const char16_t* name, m3g_Texture2D* texture) {
  com_clear(out);
  com_Ref<m3g_Object3D> found;
  if (m_world != nullptr) m_world->find(ap_UtilsAlg::hash(name), found.slot());
  if (!found || !com_isInstance<m3g_Mesh>(found.get())) {
    ap_gameError().write("ap_GameHUD::createBonus(): ").write("Mesh ").write(name).write(" is not found\n");
    return;
  }
  com_guardedCast(out, found.get());
  m3g_Mesh* mesh = *out;
  m3g_Appearance* appearance = mesh->getSubmeshCount() > 0 ? mesh->getAppearance(0) : nullptr;
  if (appearance == nullptr) return;
  // The texture goes into a copy of the appearance, so other meshes that use the original keep
  // theirs.
  com_Ref<m3g_Object3D> copied;
  appearance->duplicate(copied.slot());
  com_Ref<m3g_Appearance> copy;
  if (copied) com_guardedCast(copy.slot(), copied.get());
  if (!copy) return;
  if (copy->compositingMode != nullptr) copy->compositingMode->setAlphaWriteEnable(false);
  com_store(&copy->textures[0], texture);
  mesh->setAppearance(0, copy.get());
}

// --- Frames -------------------------------------------------------------------

void ap_GameHUD::closeSlider() {
  m_sliderOpen = false;
  if (m_game != nullptr) m_game->setGameState(StatePlaying);
}

void ap_GameHUD::update(int32_t dt) {
  // 1. A slider left open when stereo went off closes; while it is open
  // the game stands still and so does the HUD.
  if (!m_session->isStereoOn() && m_sliderOpen) closeSlider();
  if (m_sliderOpen) {
    m_items->updateEnabledStates();
    return;
  }
  // 2.
  m_sidePosition += static_cast<float>(dt) * m_sideVelocity * 0.001f;
  // Reaching an end of the range also stops the movement. updateSideTargets() then finds no speed
  // and lets both side arrows fade out.
  if (m_sidePosition < m_sideMin) {
    m_sidePosition = m_sideMin;
    m_sideVelocity = 0.0f;
  } else if (m_sidePosition > m_sideMax) {
    m_sidePosition = m_sideMax;
    m_sideVelocity = 0.0f;
  }
  updateSideTargets();
  // 3.
  if (m_heartsTime != m_heartsTarget) {
    // The time moves by at most dt per frame and lands exactly on the target when the rest is no
    // larger than dt. A change of 1000 at 40 ms per frame takes 25 frames.
    if (m_heartsTime < m_heartsTarget)
      m_heartsTime = m_heartsTarget - m_heartsTime > dt ? m_heartsTime + dt : m_heartsTarget;
    else
      m_heartsTime = m_heartsTime - m_heartsTarget > dt ? m_heartsTime - dt : m_heartsTarget;
    animateNode(m_hearts, m_heartsTime);
  }
  // 4. The enemy indicators follow the fade of the one before them.
  fadeIndicator(0, dt);
  fadeIndicator(1, dt);
  // The target and speed are chosen first, because the fade that follows uses them in the same
  // frame.
  updateEnemyIndicator(2);
  fadeIndicator(2, dt);
  updateEnemyIndicator(3);
  fadeIndicator(3, dt);
  // 5.
  if (m_game != nullptr) m_game->setPlayerOffset(m_sidePosition);
  // 6.
  refreshDigits();
  // 7.
  if (m_wave.advance(dt)) {
    animateNode(m_waveNode, m_wave.current);
    m_session->requestRepaint();
  }
  // 8.
  m_bonusCount = m_game != nullptr ? m_game->getBowState() : 0;
  m_hasBonus = m_bonusCount > 0;
  refreshBonusCounter();
  // 9.
  if (m_tutorial != nullptr) m_tutorial->update(dt);
  // 10.
  m_items->updateEnabledStates();
}

// Each heart takes HeartStep off 5000, so fewer hearts mean a later place on the track and none
// means 5000. Only the target is set here and update() moves towards it, while showHearts() jumps
// there at once.
void ap_GameHUD::setHearts(int32_t hearts) { m_heartsTarget = 5000 - hearts * HeartStep; }

void ap_GameHUD::showHearts(int32_t hearts) {
  m_heartsTime = m_heartsTarget = 5000 - hearts * HeartStep;
  animateNode(m_hearts, m_heartsTime);
}

void ap_GameHUD::placeWave() {
  const int32_t progress = m_game != nullptr ? m_game->getProgress() : 0;
  const int32_t maximum = m_game != nullptr ? m_game->getProgressMax() : 0;
  // Multiplying before dividing, in 64 bits, makes a finished gauge reach GaugeMax exactly and
  // keeps the product from overflowing. A maximum of zero shows a full gauge. Current value and
  // target are set alike below, so nothing is left to animate.
  const int32_t l = maximum == 0 ? GaugeMax : static_cast<int32_t>(static_cast<int64_t>(progress) * GaugeMax / maximum);
  m_wave.set(l, l);
  animateNode(m_waveNode, l);
}

void ap_GameHUD::updateProgress() {
  const int32_t p = m_game != nullptr ? m_game->getProgress() : 0;
  const int32_t m = m_game != nullptr ? m_game->getProgressMax() : 0;
  if (m == 0) {
    m_wave.set(GaugeMax, GaugeMax);
    return;
  }
  // Progress past the maximum is ignored and the gauge keeps its last target.
  if (p > m) return;
  // The step is divided first, so a gauge of three waves ends at 9999.
  m_wave.set(m_wave.current, p * (GaugeMax / m));
}

// Kinds 2 to 7 show icons 0 to 5. Another kind, such as 0 or 1, hides them all.
void ap_GameHUD::showBonusKind(int32_t kind) {
  m_bonusKind = kind;
  for (int32_t i = 0; i < 6; ++i)
    if (m_bonusIcons[i] != nullptr) m_bonusIcons[i]->setRenderingEnable(kind == i + 2);
}

// Places 0 to 4 are the time and 5 to 9 the score, or the time again in mode 2. A time of 83000
// gives 1 minute and 23 seconds, so places 4 down to 0 read 0, 1, colon, 2, 3. A score of 1234
// gives 4 at place 5 and 0 at place 9; digits above the fifth are dropped.
int32_t ap_GameHUD::getDigit(int32_t k) {
  if (k < 0 || k > 9) return -1;
  const int32_t mode = m_session->getGameMode();
  if (k <= 4 || mode == 2) {
    const int32_t t = m_game != nullptr ? m_game->getShownTime() : 0;
    const int32_t m = t / 60000;
    const int32_t s = t / 1000 - 60 * m;
    switch (k <= 4 ? k : k - 5) {
      case 0: return s % 10;
      case 1: return (s / 10) % 10;
      case 2: return 10;
      case 3: return m % 10;
      default: return (m / 10) % 10;
    }
  }
  int32_t score = m_session->getMissionScore();
  for (int32_t i = 5; i < k; ++i) score /= 10;
  return score % 10;
}

void ap_GameHUD::refreshDigits() {
  for (int32_t i = 5; i <= 14; ++i) {
    const int32_t d = getDigit(14 - i);
    // Items 5 to 14 use bits 0 to 9. isItemEnabled() reads the same bits, so flipping one here is
    // what hides or shows the digit.
    const int32_t bit = 1 << (i - 5);
    if ((d == m_shownDigits[14 - i] && (m_digitVisibility & bit) != 0) || m_items->isItemActive(i)) continue;
    // A changed digit hides first; once its item is idle the new text is
    // written and the item shows again.
    if ((m_digitVisibility & bit) == 0) {
      // The digit is stored when the text is written, not when the hiding began, so a value that
      // changed again in between appears in its latest form.
      m_shownDigits[14 - i] = d;
      com_Ref<mid_String> text;
      digitText(d, text.slot());
      m_items->setItemLabelText(i, text.get());
    }
    m_digitVisibility ^= bit;
  }
}

void ap_GameHUD::refreshBonusCounter() {
  // A new count takes two visits. With the flag on, the first only turns it off, which disables
  // item 3. The next, once item 4 is idle, writes the number and turns the flag on again. The
  // shown count is updated on that second visit, so the difference keeps the change going until
  // then.
  if (m_bonusCount == m_shownBonusCount || m_items->isItemActive(4)) return;
  if (!m_counterFlag) {
    m_shownBonusCount = m_bonusCount;
    com_Ref<mid_String> text;
    digitText(m_bonusCount, text.slot());
    m_items->setItemLabelText(4, text.get());
  }
  m_counterFlag = !m_counterFlag;
}

// --- Indicators ---------------------------------------------------------------

void ap_GameHUD::applyIndicatorColour(int32_t i) {
  const Indicator& indicator = m_indicators[i];
  if (indicator.material == nullptr) return;
  int32_t argb;
  // On a bonus level the HUD blends additively, so strength is given as an opaque grey of twice
  // the alpha, capped at 255: 63 becomes FF7E7E7E and 175 becomes white. Elsewhere the colour is
  // white and the alpha itself carries the strength, so 127 becomes 7FFFFFFF.
  if (isBonusLevel()) {
    const int32_t g = indicator.alpha * 2 < 255 ? indicator.alpha * 2 : 255;
    argb = static_cast<int32_t>(0xFF000000u + static_cast<uint32_t>(g) * 0x10101u);
  } else {
    argb = static_cast<int32_t>((static_cast<uint32_t>(indicator.alpha) << 24) + 0xFFFFFFu);
  }
  indicator.material->setColor(m3g_Material::AMBIENT | m3g_Material::DIFFUSE, argb);
}

void ap_GameHUD::fadeIndicator(int32_t i, int32_t dt) {
  Indicator& indicator = m_indicators[i];
  if (indicator.alpha != indicator.target) {
    // The step never overshoots: at 40 ms and a speed of 0.7 it is 28, so a fade from 0 to 63
    // passes 28 and 56 and then lands on 63.
    const int32_t step = static_cast<int32_t>(static_cast<float>(dt) * indicator.speed);
    const int32_t gap = indicator.target - indicator.alpha;
    if (step < (gap < 0 ? -gap : gap))
      indicator.alpha += gap < 0 ? -step : step;
    else
      indicator.alpha = indicator.target;
  }
  applyIndicatorColour(i);
}

void ap_GameHUD::updateSideTargets() {
  if (std::fabs(m_sideVelocity) > 0.001f) {
    // While the player is being moved both arrows show, except the one that points to an end
    // already reached. The position grows towards the left, so the right arrow goes out at the
    // minimum.
    m_indicators[1].target = m_sidePosition <= m_sideMin ? 0 : HudSideAlpha;
    m_indicators[0].target = m_sidePosition >= m_sideMax ? 0 : HudSideAlpha;
  } else {
    m_indicators[0].target = 0;
    m_indicators[1].target = 0;
  }
}

void ap_GameHUD::updateEnemyIndicator(int32_t i) {
  Indicator& indicator = m_indicators[i];
  bool visible = false;
  if (m_game != nullptr && !m_game->getUpdateFlag() && !m_game->isCinematicActive() && !m_game->isCameraFollowing()) {
    m3g_Transform player;
    m_game->getPlayerWorldTransform(&player);
    // The player's own origin is carried into world coordinates, where the walker compares it with
    // the objects.
    m_walker->player[0] = m_walker->player[1] = m_walker->player[2] = 0.0f;
    m_walker->player[3] = 1.0f;
    player.transform(m_walker->player);
    m_walker->side = i == 2 ? WalkEnemyArrowVisible::Left : WalkEnemyArrowVisible::Right;
    m_walker->found = false;
    m_game->walkObjects(m_walker);
    visible = m_walker->found;
  }
  // A hidden indicator at 0 first gets the target 63. Each time it arrives, the target changes
  // between 63 and 175, which makes the pulse. Below 63 the fade runs at 0.7, so it appears
  // quickly, and between the two values it slows to 0.15. Losing sight of the enemy sends it back
  // to 0 at the fast speed.
  if (!visible)
    indicator.target = 0;
  else if (indicator.alpha == indicator.target)
    indicator.target = indicator.target != HudPulseLow ? HudPulseLow : HudPulseHigh;
  indicator.speed = indicator.alpha < HudPulseLow || indicator.target < HudPulseLow ? 0.7f : 0.15f;
}

// --- Rendering ----------------------------------------------------------------

void ap_GameHUD::setCameraScope(int32_t scope) {
  m3g_Camera* camera = m_world != nullptr ? m_world->getActiveCamera() : nullptr;
  if (camera != nullptr && camera->scope != scope) camera->scope = scope;
}

void ap_GameHUD::render(m3g_Graphics3D* g3d) {
  if (g3d == nullptr || m_world == nullptr || m_world->getActiveCamera() == nullptr) return;
  if (m_button3D != nullptr) m_button3D->setRenderingEnable(m_session->isStereoOn());
  com_Ref<m3g_Camera> camera(m_world->getActiveCamera());
  m3g_Transform cameraTransform;
  camera->getTransformTo(m_world, &cameraTransform);
  m3g_Transform worldTransform;
  m_world->getCompositeTransform(&worldTransform);
  // While the demonstration runs the HUD's own buttons and labels stay
  // hidden: only the scope-4 pass and the tutorial draw.
  const bool own = !isTutorialRunning();
  // A pass draws the nodes whose scope shares a bit with the camera's. The HUD's meshes do not
  // test depth, so the order of the passes decides what lies on top: the side arrows in scope 1
  // come first, and the enemy arrows, the gauge and the knob in scope 2 come last.
  if (own) {
    setCameraScope(1);
    g3d->render(m_world);
  }
  setCameraScope(4);
  g3d->render(m_world);
  setCameraScope(2);
  if (own) g3d->render(m_world);
  // The labels and the tutorial are drawn outside the world's own rendering, so the camera must be
  // set by hand with the place taken before the passes.
  g3d->setCamera(camera.get(), &cameraTransform);
  if (own) m_items->drawLabels(g3d, &worldTransform);
  if (m_tutorial != nullptr) m_tutorial->render(g3d, &worldTransform, camera.get());
}

void ap_GameHUD::release() {
  if (m_items != nullptr) m_items->clear();
  // The world itself stays until the destructor. The code that uses these nodes checks for null,
  // so later calls on them do nothing.
  com_clear(&m_knob);
  com_clear(&m_waveNode);
  for (m3g_Mesh*& icon : m_bonusIcons) com_clear(&icon);
}

// --- Save and load ------------------------------------------------------------

void ap_GameHUD::saveState(mid_DataOutputStream* out, bool running) {
  // loadState() reads these values back in the same order and with the same types, so a change
  // here needs the same change there.
  out->writeFloat(m_sidePosition);
  out->writeInt(m_heartsTime);
  out->writeInt(m_heartsTarget);
  m_items->saveState(out, running);
  out->writeInt(m_bonusKind);
  out->writeBoolean(m_hasBonus);
  out->writeInt(m_bonusCount);
}

void ap_GameHUD::loadState(mid_DataInputStream* in) {
  m_sliderOpen = false;
  const float side = in->readFloat();
  // A damaged record must not put NaN or a far value into the player's
  // offset: the position is held to its range.
  m_sidePosition = std::isnan(side) ? 0.0f : side < m_sideMin ? m_sideMin : side > m_sideMax ? m_sideMax : side;
  m_sideVelocity = 0.0f;
  m_heartsTime = ap_UtilsRMS::readInt(in, 0, 10000);
  m_heartsTarget = ap_UtilsRMS::readInt(in, 0, 10000);
  animateNode(m_hearts, m_heartsTime);
  m_items->loadState(in);
  refreshDigits();
  showBonusKind(ap_UtilsRMS::readInt(in, 0, 8));
  m_hasBonus = in->readBoolean();
  // Both counts get the same value, so refreshBonusCounter() does not take the loaded count for a
  // change and animate it.
  m_bonusCount = m_shownBonusCount = ap_UtilsRMS::readInt(in, 0, 5);
  {
    com_Ref<mid_String> text;
    digitText(m_bonusCount, text.slot());
    m_items->setItemLabelText(4, text.get());
  }
  // Start and end are equal: the icon and the counter are put at the end of their state 1 stretch
  // without playing it.
  m_items->playItemAnim(3, 500, 500);
  m_items->playItemAnim(4, 300, 300);
  placeWave();
  // The slider is not part of the restored state: it was marked closed above, and its item must
  // follow.
  m_items->forceDisable(2, false);
  com_clear(&m_tutorial);
  ap_Statistics* records = m_session->getStatistics();
  if (records != nullptr) records->tutorialFlag = false;
  m_session->requestRepaint();
  // Marked last: the stream answers 0 to every read once it is marked.
  if (std::isnan(side) || side < m_sideMin || side > m_sideMax) in->setError();
}

// --- Input --------------------------------------------------------------------

bool ap_GameHUD::isItemEnabled(int32_t index) {
  switch (index) {
    case 1: return m_session->isStereoOn();
    case 2: return m_sliderOpen;
    // The icon follows the counter's flag, so it goes away while a new number is being prepared.
    case 3: return m_counterFlag;
    case 4: return m_hasBonus || m_bonusCount != m_shownBonusCount || !m_counterFlag;
    default: break;
  }
  if (index >= 5 && index <= 9) return (m_digitVisibility & (1 << (index - 5))) != 0;
  // The separate time digits belong to mode 3. In mode 2 the time appears in items 5 to 9 instead,
  // because getDigit() answers with it there.
  if (index >= 10 && index <= 14) return m_session->getGameMode() == 3 && (m_digitVisibility & (1 << (index - 5))) != 0;
  return true;
}

void ap_GameHUD::onItemClicked(int32_t index) {
  if (index == 0) {
    if (m_game != nullptr) m_game->setGameState(StateMenu);
  } else if (index == 1) {
    m_sliderOpen = !m_sliderOpen;
    if (m_game != nullptr) m_game->setGameState(m_sliderOpen ? StateSlider : StatePlaying);
    updateSideTargets();
    // update() returns early while the slider is open and would not fade the side arrows, so they
    // get a step of 150 ms here.
    fadeIndicator(0, 150);
    fadeIndicator(1, 150);
    m_session->requestRepaint();
  } else {
    // Clicks on the other items end here, without the sound and the vibration.
    return;
  }
  ap_Sounds* sound = m_session->getSound();
  if (sound != nullptr) sound->play(HudClickSound, HudClickSound);
  ap_VibeTonz* vibration = m_session->getVibration();
  if (vibration != nullptr) vibration->play(HudClickPattern);
}

bool ap_GameHUD::pointerPressed(int32_t x, int32_t y) {
  if (isTutorialRunning()) return false;
  float point[2] = {static_cast<float>(x), static_cast<float>(y)};
  ap_RES::toNormalizedPoint(point);
  bool result = m_items->pointerPressed(point);
  if (m_items->isItemChecked(2)) {
    applySlider();
  } else if (!m_items->isItemChecked(1) && m_sliderOpen) {
    // A press that touches neither the slider nor its button closes an open slider, and the answer
    // is true even if no item took the press.
    closeSlider();
    result = true;
  } else if (m_items->isItemChecked(1)) {
    // For the 3D button the container's answer is replaced: it is true only during a cinematic.
    result = m_game != nullptr && m_game->isCinematicActive();
  }
  return result;
}

void ap_GameHUD::pointerReleased(int32_t x, int32_t y) {
  float point[2] = {static_cast<float>(x), static_cast<float>(y)};
  ap_RES::toNormalizedPoint(point);
  m_items->pointerReleased(point);
}

void ap_GameHUD::pointerDragged(int32_t x, int32_t y) {
  float point[2] = {static_cast<float>(x), static_cast<float>(y)};
  ap_RES::toNormalizedPoint(point);
  m_items->pointerDragged(point);
  if (m_items->isItemChecked(2)) applySlider();
}

void ap_GameHUD::pointerMoved(int32_t x, int32_t y) {
  float point[2] = {static_cast<float>(x), static_cast<float>(y)};
  ap_RES::toNormalizedPoint(point);
  m_items->pointerMoved(point);
  if (m_session->getCurLevel() == HudMemoryLevel) return;
  // The point runs from -1 to 1 across the screen. At -0.97 the speed is 3.5, towards the left; at
  // 0.97 it is -3.5; at 0.5 it is 0, which also stops an earlier movement.
  m_sideVelocity = point[0] < -HudEdgeZone ? HudSideSpeed : point[0] > HudEdgeZone ? -HudSideSpeed : 0.0f;
  updateSideTargets();
}

void ap_GameHUD::pressMenuButton() {
  if (m_items != nullptr) m_items->pressItem(0);
}

bool ap_GameHUD::setDepth(int32_t depth) {
  const int32_t d = depth < 0 ? 0 : depth > ap_Settings::MaxDepth ? ap_Settings::MaxDepth : depth;
  // An unchanged depth answers false, and applySlider() then leaves the settings and the picture
  // as they are.
  if (d == m_depth) return false;
  if (m_knob != nullptr) {
    m3g_Transform place = m_knobBase;
    // The resting place stands for depth 300. A depth of 150 shifts the knob by minus half its
    // travel, and 0 by minus the whole of it.
    place.postTranslate(0.0f, static_cast<float>(d - 300) * m_knobTravel / 300.0f, 0.0f);
    m_knob->setTransform(place);
  }
  m_depth = d;
  return true;
}

void ap_GameHUD::applySlider() {
  const float v = m_items->getItemValue(2);
  const float scaled = (v * m_sliderGain - m_sliderOffset) * 300.0f;
  // Far values (and NaN) are held to the range. The slider's marked top,
  // 0.7190, scales to 299.97: it reaches 300 only when the value is taken
  // to the nearest depth, not cut, and its marked bottom, 0.2429, still
  // gives 0.
  const int32_t depth = std::isnan(scaled) ? 0
                        : scaled < 0.0f    ? 0
                        : scaled > 300.0f  ? 300
                                           : static_cast<int32_t>(scaled + 0.5f);
  if (!setDepth(depth)) return;
  ap_Settings* settings = m_session->getSettings();
  if (settings != nullptr) settings->stereoDepth = m_depth;
  ap_RES::setStereoDepth(m_depth);
  m_session->requestRepaint();
}

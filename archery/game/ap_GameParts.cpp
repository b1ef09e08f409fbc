/*
 * Supplies the concrete parts of a game behind their abstract part types: each make method builds
 * one implementation and hands it out through a counted out pointer. The game pointer goes to
 * every part built here, while the HUD, level and effects also receive the session held by the
 * factory. Tooltips differ in being wrapped: ap_GameTooltipsPart holds a counted ap_GameTooltips
 * and forwards each call to it, doing nothing when it has none.
 */
#include "ap_GameParts.h"

#include "ap_GameArrows.h"
#include "ap_GameCinematicMode.h"
#include "ap_GameEffects.h"
#include "ap_GameFlock.h"
#include "ap_GameGrid.h"
#include "ap_GameHUD.h"
#include "ap_GameLevel.h"
#include "ap_GamePlayer.h"
#include "ap_GameRenderer.h"
#include "ap_GameTooltips.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"

// Defines the two class-information methods of an abstract part, registered directly under
// mid_Object. The name is stringized from the argument, so the registered text follows the class
// name.
#define AP_PART_CLASS(Name)                                                                      \
  com_ClassInfo* Name::getClassInfo() { return com_ClassInfo::define<Name, mid_Object>(#Name); } \
  com_ClassInfo* Name::getClass() const { return getClassInfo(); }

AP_PART_CLASS(ap_GameHUDPart)
AP_PART_CLASS(ap_GameLevelPart)
AP_PART_CLASS(ap_GameArrowsPart)
AP_PART_CLASS(ap_GameEffectsPart)
AP_PART_CLASS(ap_GameFlockPart)
AP_PART_CLASS(ap_GameGridPart)
AP_PART_CLASS(ap_GameRendererPart)
AP_PART_CLASS(ap_GamePlayerPart)
AP_PART_CLASS(ap_GameCinematicPart)
AP_PART_CLASS(ap_GameTooltipsPart)

#undef AP_PART_CLASS

ap_GameTooltipsPart::ap_GameTooltipsPart(ap_GameTooltips* tooltips) { com_store(&m_tooltips, tooltips); }

// Gives up the reference taken in the constructor; the tooltips live on if someone else still
// counts them.
ap_GameTooltipsPart::~ap_GameTooltipsPart() { com_clear(&m_tooltips); }

void ap_GameTooltipsPart::update(int32_t dt) {
  if (m_tooltips != nullptr) m_tooltips->update(dt);
}

void ap_GameTooltipsPart::showAt(const m3g_Transform& where, int32_t points, int32_t multiplier) {
  if (m_tooltips != nullptr) m_tooltips->showAt(where, points, multiplier);
}

void ap_GameTooltipsPart::showAtNode(const m3g_Transform& where, int32_t points) {
  if (m_tooltips != nullptr) m_tooltips->showAtNode(where, points);
}

void ap_GameTooltipsPart::showKind(const m3g_Transform& where, int32_t kind) {
  if (m_tooltips != nullptr) m_tooltips->showKind(where, kind);
}

void ap_GameTooltipsPart::render(m3g_Graphics3D* g3d, const m3g_Transform& camera) {
  if (m_tooltips != nullptr) m_tooltips->render(g3d, camera);
}

// Without tooltips nothing is written, not even a marker, and loadState likewise reads nothing.
// Saving and loading must therefore agree on whether tooltips are present, or the data after them
// would be read out of step.
void ap_GameTooltipsPart::saveState(mid_DataOutputStream* out) {
  if (m_tooltips != nullptr) m_tooltips->saveState(out);
}

void ap_GameTooltipsPart::loadState(mid_DataInputStream* in) {
  if (m_tooltips != nullptr) m_tooltips->loadState(in);
}

void ap_GameParts::makeHUD(ap_GameHUDPart** out, ap_IGame* game) { com_store(out, new ap_GameHUD(game, m_session)); }
void ap_GameParts::makeLevel(ap_GameLevelPart** out, ap_IGame* game) {
  com_store(out, new ap_GameLevel(game, m_session));
}
void ap_GameParts::makeArrows(ap_GameArrowsPart** out, ap_IGame* game) { com_store(out, new ap_GameArrows(game)); }
void ap_GameParts::makeEffects(ap_GameEffectsPart** out, ap_IGame* game) {
  com_store(out, new ap_GameEffects(game, m_session));
}
void ap_GameParts::makeFlock(ap_GameFlockPart** out, ap_IGame* game) { com_store(out, new ap_GameFlock(game)); }
void ap_GameParts::makeGrid(ap_GameGridPart** out, ap_IGame* game) { com_store(out, new ap_GameGrid(game)); }
void ap_GameParts::makeRenderer(ap_GameRendererPart** out, ap_IGame* game) {
  com_store(out, new ap_GameRenderer(game));
}
void ap_GameParts::makePlayer(ap_GamePlayerPart** out, ap_IGame* game) { com_store(out, new ap_GamePlayer(game)); }
void ap_GameParts::makeCinematic(ap_GameCinematicPart** out, ap_IGame* game) {
  com_store(out, new ap_GameCinematicMode(game));
}
// The local reference keeps the tooltips alive until the wrapper's constructor has taken its own.
// When it goes out of scope the wrapper's reference remains, so the tooltips last as long as the
// part.
void ap_GameParts::makeTooltips(ap_GameTooltipsPart** out, ap_IGame* game) {
  com_Ref<ap_GameTooltips> tooltips(new ap_GameTooltips(game));
  com_store(out, new ap_GameTooltipsPart(tooltips.get()));
}

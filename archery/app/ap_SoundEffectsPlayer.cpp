/*
 * Plays sound effects, one-shot or looping, flat or placed in 3D, on a limited number of media
 * channels. A play call takes a channel from the free pool, and pushToQueue either adds it to the
 * active list or returns it to the pool. schedule ranks the active list by priority, drops
 * finished one-shots, and suspends or resumes loops to fit the limit; update repeats this while
 * the player is not paused. An effect has one media player shared by its channels, created by
 * load, so load must come before play.
 */
#include "ap_SoundEffectsPlayer.h"

#include <cmath>

#include "ap_APGameCanvas.h"
#include "ap_Settings.h"
#include "ap_SoundEmitter.h"
#include "ap_UtilsAlg.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "midp/mid_AMMSAPI.h"
#include "midp/mid_MMAPI.h"
#include "midp/mid_Platform.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

namespace {

// length is in the unit of ap_APGameCanvas::wallClock; schedule compares it with the time since a
// one-shot began. A higher priority wins a place sooner.
struct Effect {
  const char* file;
  int32_t priority;
  int32_t length;
};

// The index in this table is the sound id. The preload list, the reverb ranges and the ids 15, 16
// and 68 in the code below refer to positions here, so a row inserted in the middle would shift
// their meaning; 68, for instance, is /Click.wav.
const Effect effects[ap_SoundEffectsPlayer::EffectCount] = {
    {"/8_Bear_Pain_01.wav", 3000, 387},
    {"/8_Bear_Pain_02.wav", 3000, 340},
    {"/8_Bear_Pain_03.wav", 3000, 387},
    {"/8_Bear_Pain_04.wav", 3000, 589},
    {"/8_Bear_Pain_05.wav", 3000, 589},
    {"/8_Bear_Pain_06.wav", 3000, 583},
    {"/8_Bow_Shoot_04_01.wav", 3500, 264},
    {"/8_Bow_Shoot_04_02.wav", 3500, 264},
    {"/8_Bow_Shoot_04_03.wav", 3500, 264},
    {"/8_Bow_String_01.wav", 2000, 289},
    {"/8_Bow_String_04.wav", 2000, 264},
    {"/8_Bow_String_05.wav", 2000, 262},
    {"/8_Impact_Wood_01.wav", 1500, 215},
    {"/8_Impact_Wood_02.wav", 1500, 237},
    {"/8_Impact_Wood_03.wav", 1500, 250},
    {"/Arrow_Fly_01.wav", 3500, 612},
    {"/Arrow_Fly_02.wav", 3500, 634},
    {"/Bat_Attack_01.wav", 2000, 1024},
    {"/Bat_Attack_02.wav", 2000, 1026},
    {"/Bat_Attack_03.wav", 2000, 1010},
    {"/Bat_Idle_01.wav", 1000, 296},
    {"/Bat_Idle_02.wav", 1000, 258},
    {"/Bat_Idle_03.wav", 1000, 279},
    {"/Bat_Pain_01.wav", 3000, 434},
    {"/Bat_Pain_02.wav", 3000, 457},
    {"/Bat_Pain_03.wav", 3000, 407},
    {"/Bear_Attack_01.wav", 2000, 1142},
    {"/Bear_Attack_02.wav", 2000, 1209},
    {"/Bear_Attack_03.wav", 2000, 1138},
    {"/Bear_Idle_01.wav", 1000, 327},
    {"/Bear_Idle_02.wav", 1000, 390},
    {"/Bear_Idle_03.wav", 1000, 719},
    {"/Bear_Pain_01.wav", 3000, 804},
    {"/Bear_Pain_02.wav", 3000, 475},
    {"/Bear_Pain_03.wav", 3000, 411},
    {"/Bee_Attack_01.wav", 2000, 2457},
    {"/Bee_Attack_02.wav", 2000, 2701},
    {"/bell_broken.wav", 500, 2448},
    {"/bells.wav", 500, 7685},
    {"/bird_01.wav", 500, 2538},
    {"/bird_02.wav", 500, 2800},
    {"/bird_03.wav", 500, 2752},
    {"/bird_04.wav", 500, 1908},
    {"/bird_05.wav", 500, 3200},
    {"/bird_06.wav", 500, 1646},
    {"/black_magic_01.wav", 500, 5223},
    {"/black_magic_02.wav", 2000, 3944},
    {"/black_magic_03.wav", 500, 4636},
    {"/black_magic_04.wav", 500, 2875},
    {"/black_magic_05.wav", 500, 2586},
    {"/black_magic_06.wav", 500, 6315},
    {"/Bonus_Appear_01.wav", 2500, 691},
    {"/Bonus_Disappear_01.wav", 2500, 532},
    {"/Bonus_Pick.wav", 3000, 692},
    {"/boom_01.wav", 3000, 1691},
    {"/boom_02.wav", 3000, 2615},
    {"/boom_03.wav", 3000, 2072},
    {"/Bow_Shoot_04_01.wav", 3500, 281},
    {"/Bow_Shoot_04_02.wav", 3500, 281},
    {"/Bow_Shoot_04_03.wav", 3500, 281},
    {"/Bow_String_01.wav", 2000, 508},
    {"/Bow_String_04.wav", 2000, 511},
    {"/Bow_String_05.wav", 2000, 531},
    {"/bubbles_01.wav", 500, 1749},
    {"/carpenter_01.wav", 500, 2100},
    {"/carpenter_02.wav", 500, 1759},
    {"/carpenter_03.wav", 500, 1868},
    {"/chains.wav", 500, 1295},
    {"/Click.wav", 2000, 185},
    {"/Coolapse.Stone.01.wav", 3000, 4027},
    {"/Coolapse.Stone.02.wav", 3000, 4023},
    {"/Coolapse.Wood.01.wav", 6000, 4029},
    {"/Coolapse.Wood.02.wav", 6000, 4032},
    {"/cord_2d.wav", 1000, 2286},
    {"/cord_3d.wav", 1000, 2286},
    {"/crack_01.wav", 500, 3754},
    {"/crack_02.wav", 500, 3871},
    {"/crack_03.wav", 500, 3423},
    {"/crack_04.wav", 500, 3698},
    {"/craw.wav", 500, 1561},
    {"/Crow_Attack_01.wav", 2000, 620},
    {"/Crow_Attack_02.wav", 2000, 612},
    {"/Crow_Attack_03.wav", 2000, 628},
    {"/Crow_Fly.wav", 2500, 1880},
    {"/Crow_Idle_01.wav", 1000, 414},
    {"/Crow_Idle_02.wav", 1000, 258},
    {"/Crow_Idle_03.wav", 1000, 252},
    {"/Crow_Pain_01.wav", 3000, 694},
    {"/Crow_Pain_02.wav", 3000, 694},
    {"/Crow_Pain_03.wav", 3000, 694},
    {"/dead_tree_01.wav", 500, 2080},
    {"/dead_tree_02.wav", 500, 1954},
    {"/ding_01.wav", 500, 2896},
    {"/ding_02.wav", 500, 3651},
    {"/ding_03.wav", 500, 4313},
    {"/dog_01.wav", 500, 7777},
    {"/dog_02.wav", 500, 6836},
    {"/dog_03.wav", 500, 1403},
    {"/Dragon.Attack.01.wav", 2000, 1878},
    {"/Dragon.Attack.02.wav", 2000, 1968},
    {"/Dragon.Attack.03.wav", 2000, 1818},
    {"/Dragon.Chains.01.wav", 2000, 3114},
    {"/Dragon.Chains.02.wav", 2000, 3118},
    {"/Dragon.Chains.03.wav", 2000, 3127},
    {"/Dragon.Flyaway.01.wav", 6000, 4002},
    {"/Dragon.Flyaway.02.wav", 6000, 4002},
    {"/Dragon.Pain.01.wav", 3000, 2009},
    {"/Dragon.Pain.02.wav", 3000, 2006},
    {"/Dragon.Pain.03.wav", 3000, 1959},
    {"/Dragon.Scare.01.wav", 2000, 2001},
    {"/Dragon.Scare.02.wav", 2000, 2004},
    {"/Dragon.Scare.03.wav", 2000, 2000},
    {"/freeze_01.wav", 3000, 891},
    {"/freeze_02.wav", 3000, 830},
    {"/freeze_03.wav", 3000, 751},
    {"/frog_01.wav", 500, 2013},
    {"/frog_02.wav", 500, 934},
    {"/frog_03.wav", 500, 934},
    {"/Golem.Metal.Death.01.wav", 3000, 1605},
    {"/Golem.Metal.Death.02.wav", 3000, 1659},
    {"/Golem.Metal.Death.03.wav", 3000, 1506},
    {"/Golem.Metal.Pain.01.wav", 2000, 830},
    {"/Golem.Metal.Pain.02.wav", 2000, 830},
    {"/Golem.Metal.Pain.03.wav", 2000, 830},
    {"/Golem.Stone.Death.01.wav", 3000, 1605},
    {"/Golem.Stone.Death.02.wav", 3000, 1509},
    {"/Golem.Stone.Death.03.wav", 3000, 1502},
    {"/Golem.Stone.Pain.01.wav", 2000, 813},
    {"/Golem.Stone.Pain.02.wav", 2000, 801},
    {"/Golem.Stone.Pain.03.wav", 2000, 829},
    {"/hiss.wav", 500, 1380},
    {"/hiss_01.wav", 500, 3575},
    {"/Hive_Pain_01.wav", 3000, 156},
    {"/horse_01.wav", 500, 1773},
    {"/horse_02.wav", 500, 2795},
    {"/horse_03.wav", 500, 2166},
    {"/horse_run.wav", 500, 10212},
    {"/horse_walk.wav", 500, 12240},
    {"/howl_01.wav", 500, 2625},
    {"/howl_02.wav", 500, 7505},
    {"/ice_break_01.wav", 3000, 1776},
    {"/ice_break_02.wav", 3000, 1364},
    {"/ice_break_03.wav", 3000, 1268},
    {"/Impact_Cage_01.wav", 3000, 532},
    {"/Impact_Cage_02.wav", 3000, 531},
    {"/Impact_Cage_03.wav", 3000, 530},
    {"/Impact_Grave_01.wav", 3000, 532},
    {"/Impact_Grave_02.wav", 3000, 527},
    {"/Impact_Grave_03.wav", 3000, 531},
    {"/Impact_MC_01.wav", 4000, 525},
    {"/Impact_MC_02.wav", 4000, 465},
    {"/Impact_MC_03.wav", 4000, 420},
    {"/Impact_Wood_01.wav", 1500, 532},
    {"/Impact_Wood_02.wav", 1500, 532},
    {"/Impact_Wood_03.wav", 1500, 501},
    {"/mices.wav", 500, 5967},
    {"/night_bird_01.wav", 500, 995},
    {"/night_bird_02.wav", 500, 2334},
    {"/night_bird_03.wav", 500, 887},
    {"/night_sound_01.wav", 500, 772},
    {"/pshhh_01.wav", 500, 2149},
    {"/pyh_01.wav", 500, 1230},
    {"/pyh_02.wav", 500, 706},
    {"/pyh_03.wav", 500, 1836},
    {"/pyh_04.wav", 500, 784},
    {"/river.wav", 750, 11657},
    {"/river_bird_01.wav", 500, 786},
    {"/river_bird_02.wav", 500, 3117},
    {"/roar.wav", 500, 1244},
    {"/Skeleton_Attack_01.wav", 2000, 1316},
    {"/Skeleton_Attack_02.wav", 2000, 1201},
    {"/Skeleton_Attack_03.wav", 2000, 1192},
    {"/Skeleton_Death.wav", 3000, 2618},
    {"/Skeleton_Idle_01.wav", 1000, 547},
    {"/Skeleton_Idle_02.wav", 1000, 619},
    {"/Skeleton_Idle_03.wav", 1000, 519},
    {"/Skeleton_Pain_01.wav", 3000, 896},
    {"/Skeleton_Pain_02.wav", 3000, 606},
    {"/Skeleton_Pain_03.wav", 3000, 703},
    {"/smith_01.wav", 500, 849},
    {"/smith_02.wav", 500, 1081},
    {"/smith_03.wav", 500, 1397},
    {"/smith_long.wav", 750, 6873},
    {"/Spider.Attack.01.wav", 2000, 1505},
    {"/Spider.Attack.02.wav", 2000, 1602},
    {"/Spider.Attack.03.wav", 2000, 1559},
    {"/Spider.Death.01.wav", 3000, 1024},
    {"/Spider.Death.02.wav", 3000, 1024},
    {"/Spider.Death.03.wav", 3000, 1024},
    {"/splash.wav", 500, 1427},
    {"/ambient_wind.wav", 500, 7759},
    {"/stone_01.wav", 500, 1530},
    {"/stone_02.wav", 500, 3503},
    {"/stone_03.wav", 500, 3383},
    {"/stone_chains.wav", 500, 2797},
    {"/swamp.wav", 500, 3507},
    {"/Tree_Attack_01.wav", 2000, 1107},
    {"/Tree_Attack_02.wav", 2000, 1157},
    {"/Tree_Attack_03.wav", 2000, 1179},
    {"/Tree_Charge_01.wav", 2500, 696},
    {"/Tree_Charge_02.wav", 2500, 673},
    {"/Tree_Charge_03.wav", 2500, 695},
    {"/Tree_Death_01.wav", 6000, 5264},
    {"/Tree_Idle_01.wav", 1000, 2002},
    {"/Tree_Idle_02.wav", 1000, 2018},
    {"/Tree_Idle_03.wav", 1000, 2012},
    {"/Tree_Pain_01.wav", 3000, 1024},
    {"/Tree_Pain_02.wav", 3000, 1009},
    {"/Tree_Pain_03.wav", 3000, 1143},
    {"/Tree_Stun_01.wav", 2500, 684},
    {"/Tree_Stun_02.wav", 2500, 1163},
    {"/Tree_Stun_03.wav", 2500, 689},
    {"/Ugi_Bugi_Attack_01.wav", 2000, 1027},
    {"/Ugi_Bugi_Attack_02.wav", 2000, 1027},
    {"/Ugi_Bugi_Attack_03.wav", 2000, 1028},
    {"/Ugi_Bugi_Charge_01.wav", 2500, 697},
    {"/Ugi_Bugi_Charge_02.wav", 2500, 695},
    {"/Ugi_Bugi_Charge_03.wav", 2500, 679},
    {"/Ugi_Bugi_Death_01.wav", 6000, 1504},
    {"/Ugi_Bugi_Death_02.wav", 6000, 1667},
    {"/Ugi_Bugi_Death_03.wav", 6000, 1001},
    {"/Ugi_Bugi_Idle_01.wav", 3000, 2124},
    {"/Ugi_Bugi_Idle_02.wav", 3000, 2383},
    {"/Ugi_Bugi_Idle_03.wav", 3000, 2840},
    {"/Ugi_Bugi_Pain_01.wav", 2500, 942},
    {"/Ugi_Bugi_Pain_02.wav", 2500, 1076},
    {"/Ugi_Bugi_Pain_03.wav", 2500, 927},
    {"/Ugi_Bugi_Roar_01.wav", 2500, 2026},
    {"/Ugi_Bugi_Roar_02.wav", 2500, 2008},
    {"/Ugi_Bugi_Roar_03.wav", 2500, 2029},
    {"/Ugi_Bugi_Stun_01.wav", 5000, 1194},
    {"/well_01.wav", 500, 2143},
    {"/wind_and_creak.wav", 500, 9005},
    {"/Wolf_Attack_01.wav", 2000, 1195},
    {"/Wolf_Attack_02.wav", 2000, 979},
    {"/Wolf_Attack_03.wav", 2000, 1079},
    {"/Wolf_Idle_01.wav", 1000, 2133},
    {"/Wolf_Idle_02.wav", 1000, 2234},
    {"/Wolf_Idle_03.wav", 1000, 3284},
    {"/Wolf_Pain_01.wav", 3000, 603},
    {"/Wolf_Pain_02.wav", 3000, 465},
    {"/Wolf_Pain_03.wav", 3000, 725},
    {"/zombie.wav", 500, 1258},
};

// Loaded by the constructor and unloaded by the destructor, in this order.
constexpr int32_t preloaded[] = {15, 16, 57,  58,  59,  60, 61, 62, 6,   7,   8,   9,  10,
                                 11, 68, 149, 150, 151, 54, 55, 56, 112, 113, 114, 73, 74};

// Both ends belong to the range.
struct IdRange {
  int32_t first;
  int32_t last;
};

// Ids that get no reverb under preset 15: 32 to 34 are the three /Bear_Pain files.
constexpr IdRange dryUnder15[] = {{32, 34}};
// The same for preset 18; the range 71 to 72 covers the two /Coolapse.Wood files.
constexpr IdRange dryUnder18[] = {{23, 28},   {32, 34},   {71, 72},   {87, 89},  {118, 120},
                                  {124, 129}, {149, 151}, {176, 178}, {239, 241}};
// The same for preset 4. The gap from 215 to 217 leaves the three /Ugi_Bugi_Charge files with
// reverb.
constexpr IdRange dryUnder4[] = {{212, 214}, {218, 230}};

template <std::size_t N>
bool inRanges(const IdRange (&ranges)[N], int32_t id) {
  for (const IdRange& r : ranges)
    if (id >= r.first && id <= r.last) return true;
  return false;
}

com_LogStream& sfxError() { return com_LogStream::get(com_LogStream::Error); }
com_LogStream& sfxInfo() { return com_LogStream::get(com_LogStream::Information); }

void writeSfxText(com_LogStream& log, const mid_String* text) {
  if (text == nullptr) return;
  // The log takes UTF-16 text ending in 0; file names are short.
  char16_t chars[128];
  // One of the 128 places is kept for the closing 0, so a longer text is cut after 127 characters.
  int32_t n = text->length() < 127 ? text->length() : 127;
  for (int32_t i = 0; i < n; ++i) chars[i] = text->chars()[i];
  chars[n] = 0;
  log.write(chars);
}

int64_t sfxNow() { return ap_APGameCanvas::wallClock(); }

// Sort callback. The casts hold because sortActive passes the active list, which contains sound
// channels and nothing else.
int32_t byPriority(void* /*context*/, mid_Object* a, mid_Object* b) {
  const int32_t pa = static_cast<ap_SoundChannel*>(a)->priority;
  const int32_t pb = static_cast<ap_SoundChannel*>(b)->priority;
  // Highest first.
  return pa > pb ? -1 : (pa < pb ? 1 : 0);
}

// Fetches a control of a 3D source by name and casts it to the wanted type. The result is cleared
// first and stays null for a channel without a source, so callers test it before use.
template <class T>
void sfxControl(T** out, mid_AMMSAPISoundSource3D* source, const mid_String* name) {
  com_clear(out);
  if (source == nullptr) return;
  com_Ref<mid_Object> control;
  source->getControl(control.slot(), name);
  com_guardedCast(out, control.get());
}

}  // namespace

// The class is registered under the name "Sound", which differs from its C++ name.
com_ClassInfo* ap_SoundChannel::getClassInfo() { return com_ClassInfo::define<ap_SoundChannel, mid_Object>("Sound"); }
com_ClassInfo* ap_SoundChannel::getClass() const { return getClassInfo(); }

// The 3D source is created once and kept for the channel's whole life. reset lends it to `source`
// for a positioned sound; a null `source` marks a flat one throughout the player.
ap_SoundChannel::ap_SoundChannel(mid_AmmsManager* amms) {
  if (amms != nullptr) amms->createSoundSource3D(&ownSource);
}

ap_SoundChannel::~ap_SoundChannel() {
  com_clear(&ownSource);
  com_clear(&emitter);
  com_clear(&source);
}

// Wipes what the previous sound left behind, since channels are reused. The caller fills in id,
// loop flag, start time, position and emitter afterwards.
void ap_SoundChannel::reset(bool positioned) {
  id = ap_SoundEffectsPlayer::NoSound;
  handle = -1;
  startTime = 0;
  loop = false;
  if (positioned)
    com_store(&source, ownSource);
  else
    com_clear(&source);
  com_clear(&emitter);
  position[0] = position[1] = position[2] = 0.0f;
  position[3] = 1.0f;
  suspended = false;
  priority = 0;
  taken = false;
  demote = false;
}

const char* ap_SoundEffectsPlayer::fileName(int32_t id) {
  return id >= 0 && id < EffectCount ? effects[id].file : nullptr;
}
int32_t ap_SoundEffectsPlayer::basePriority(int32_t id) {
  return id >= 0 && id < EffectCount ? effects[id].priority : 0;
}
int32_t ap_SoundEffectsPlayer::length(int32_t id) { return id >= 0 && id < EffectCount ? effects[id].length : 0; }
// The two /Arrow_Fly files play at level 70, the others at 100. load applies this once, when it
// creates the player.
int32_t ap_SoundEffectsPlayer::volume(int32_t id) { return id == 15 || id == 16 ? 70 : 100; }

// Decides whether one effect goes through the reverb. Id 33 gets none under presets 15 and 18, but
// does under preset 4; id 68 gets none under any preset.
bool ap_SoundEffectsPlayer::reverbApplies(int32_t preset, int32_t id) {
  if (preset == NoReverb || id == 68) return false;
  if (preset == 15 && inRanges(dryUnder15, id)) return false;
  if (preset == 18 && inRanges(dryUnder18, id)) return false;
  if (preset == 4 && inRanges(dryUnder4, id)) return false;
  return true;
}

ap_SoundEffectsPlayer::ap_SoundEffectsPlayer(ap_Settings* settings, mid_Random* random) {
  com_store(&m_settings, settings);
  com_store(&m_random, random);
  if (mid_Platform* platform = mid_Platform::get()) {
    m_media = platform->getMediaManager();
    m_amms = platform->getAmmsManager();
  }
  m_active.allocate(ChannelCount);
  mid_String::create(&m_contentType, "audio/X-wav");
  mid_String::create(&m_locationName, "LocationControl");
  mid_String::create(&m_dopplerName, "DopplerControl");
  mid_String::create(&m_volumeName, "VolumeControl");
  // Without a media manager the limit is 0, and load creates no players, so pushToQueue turns
  // requests down.
  m_maxPlaying = m_media != nullptr ? m_media->getChannelCount() : 0;
  if (m_amms != nullptr) {
    if (mid_AMMSAPISpectator* spectator = m_amms->getSpectator()) {
      com_Ref<mid_Object> control;
      spectator->getControl(control.slot(), m_locationName);
      com_guardedCast(&m_listener, control.get());
    }
  }
  // The names have to exist before the preload below, because load passes them to createPlayer.
  m_fileNames.window(0, 0, EffectCount);
  for (int32_t id = 0; id < EffectCount; ++id) mid_String::create(&m_fileNames[id], effects[id].file);
  for (int32_t id : preloaded) load(id);
  for (int32_t i = 0; i < ChannelCount; ++i) {
    m_free[i] = new ap_SoundChannel(m_amms);
    // m_free holds plain pointers, so the reference is counted by hand here. takeChannel hands it
    // on, and the destructor gives it back.
    m_free[i]->addRef();
  }
  m_freeCount = ChannelCount;
}

ap_SoundEffectsPlayer::~ap_SoundEffectsPlayer() {
  // The player's own loads are taken back first, so the dump that follows lists the effects whose
  // load count is still not zero.
  for (int32_t id : preloaded) unload(id);
  dump();
  // Has to come before the players are closed and the pool is emptied: removing a channel stops
  // its player and puts the channel back into m_free.
  stopAll();
  for (int32_t& count : m_loads) count = 0;
  m_fileNames.window(0, m_fileNames.size(), 0);
  com_clear(&m_volumeName);
  com_clear(&m_dopplerName);
  com_clear(&m_locationName);
  com_clear(&m_contentType);
  for (int32_t id = EffectCount - 1; id >= 0; --id) {
    if (m_players[id] != nullptr) m_players[id]->close();
    com_clear(&m_players[id]);
  }
  for (int32_t i = ChannelCount - 1; i >= 0; --i) com_clear(&m_free[i]);
  m_active.window(0, m_active.size(), 0);
  com_clear(&m_listener);
  com_clear(&m_random);
  com_clear(&m_settings);
}

// Without a settings object, both sound and 3D sound count as switched on.
bool ap_SoundEffectsPlayer::soundOn() const { return m_settings == nullptr || m_settings->soundEffects != 0; }
bool ap_SoundEffectsPlayer::sound3DOn() const { return m_settings == nullptr || m_settings->sound3D != 0; }

// Hands out a wiped channel, or null when effects are switched off or the pool is empty. With 3D
// sound switched off, a positioned request gets a flat channel.
ap_SoundChannel* ap_SoundEffectsPlayer::takeChannel(bool positioned) {
  if (!soundOn() || m_freeCount == 0) return nullptr;
  // The slot's reference goes to the caller.
  ap_SoundChannel* channel = m_free[--m_freeCount];
  // Emptied without a release, since the reference has moved to the caller.
  m_free[m_freeCount] = nullptr;
  channel->reset(positioned && sound3DOn());
  if (channel->source != nullptr) {
    com_Ref<mid_AMMSAPIDopplerControl> doppler;
    sfxControl(doppler.slot(), channel->source, m_dopplerName);
    if (doppler) {
      // The 3D source is reused from sound to sound, so a velocity left from its last use is set
      // to zero.
      const float still[4] = {0, 0, 0, 0};
      doppler->setVelocity(still);
      doppler->setEnabled(true);
    }
  }
  return channel;
}

// Picks a variant from an inclusive range, preferring one that is not active yet. For 9 to 11 with
// a random start of 10, it tries 10, 11 and then 9; if all three are active it returns 10, and
// pushToQueue decides between the old and the new sound.
int32_t ap_SoundEffectsPlayer::pickId(int32_t first, int32_t last) const {
  // A negative id would index outside the tables: no sound, as for ids
  // past the table.
  if (last < first || first > EffectCount - 1 || last > EffectCount - 1 || first < 0) return NoSound;
  // A single id is returned without the search, as there is no other variant to turn to.
  if (first == last) return first;
  int32_t r = first;
  if (m_random != nullptr) r = first + m_random->nextInt(last - first + 1);
  int32_t id = r;
  do {
    bool used = false;
    for (int32_t i = 0; i < m_active.size() && !used; ++i) used = m_active[i]->id == id;
    if (!used) return id;
    id = id == last ? first : id + 1;
  } while (id != r);
  return r;
}

int32_t ap_SoundEffectsPlayer::playOneShot(int32_t first, int32_t last, bool positioned, const float* position,
                                           ap_SoundEmitter* emitter) {
  ap_SoundChannel* channel = takeChannel(positioned);
  if (channel == nullptr) return -1;
  channel->id = pickId(first, last);
  // schedule measures the one-shot's age from this moment. Loops leave the time at 0, because they
  // do not expire.
  channel->startTime = sfxNow();
  return enqueue(channel, position, emitter);
}

int32_t ap_SoundEffectsPlayer::playLoop(int32_t id, bool positioned, const float* position, ap_SoundEmitter* emitter) {
  ap_SoundChannel* channel = takeChannel(positioned);
  if (channel == nullptr) return -1;
  channel->id = id;
  channel->loop = true;
  return enqueue(channel, position, emitter);
}

int32_t ap_SoundEffectsPlayer::enqueue(ap_SoundChannel* channel, const float* position, ap_SoundEmitter* emitter) {
  // Positions are stored in thousandths of the caller's unit, so 1.5 becomes 1500. priorityOf
  // divides the distance by 1000 again.
  if (position != nullptr)
    for (int32_t i = 0; i < 3; ++i) channel->position[i] = 1000.0f * position[i];
  if (emitter != nullptr) com_store(&channel->emitter, emitter);
  // On return the channel is held by the active list or, when it was refused, by the pool. That is
  // why the reference below can be dropped in both cases.
  const int32_t handle = pushToQueue(channel);
  // The reference takeChannel handed over.
  channel->release();
  return handle;
}

int32_t ap_SoundEffectsPlayer::play(int32_t first, int32_t last) {
  return playOneShot(first, last, false, nullptr, nullptr);
}
// Unlike play, this starts a loop. It goes on until it is stopped or its effect is unloaded, so
// the caller should keep the handle.
int32_t ap_SoundEffectsPlayer::playSound(int32_t id) { return playLoop(id, false, nullptr, nullptr); }
int32_t ap_SoundEffectsPlayer::playAtPosition(int32_t first, int32_t last, const float position[3]) {
  return playOneShot(first, last, true, position, nullptr);
}
int32_t ap_SoundEffectsPlayer::playSoundAtPosition(int32_t id, const float position[3]) {
  return playLoop(id, true, position, nullptr);
}
int32_t ap_SoundEffectsPlayer::playAt(int32_t first, int32_t last, ap_SoundEmitter* emitter) {
  return playOneShot(first, last, true, nullptr, emitter);
}
int32_t ap_SoundEffectsPlayer::playSoundAt(int32_t id, ap_SoundEmitter* emitter) {
  return playLoop(id, true, nullptr, emitter);
}

// The base priority falls in a straight line with the distance from the listener. An effect of
// 3000 keeps 3000 at the listener, has 1500 at half of MaxDistance and 0 at MaxDistance, and goes
// negative beyond it. Flat sounds keep their base value. The id must be inside the table.
int32_t ap_SoundEffectsPlayer::priorityOf(const ap_SoundChannel* channel) const {
  const int32_t base = effects[channel->id].priority;
  if (channel->source == nullptr) return base;
  const float* p = channel->emitter != nullptr ? channel->emitter->getPosition() : channel->position;
  // Without a listener control, distances are measured from the origin.
  float listener[4] = {0, 0, 0, 1.0f};
  if (m_listener != nullptr) m_listener->getPosition(listener);
  const float dx = listener[0] - p[0];
  const float dy = listener[1] - p[1];
  const float dz = listener[2] - p[2];
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  return static_cast<int32_t>(static_cast<float>(base) * (1.0f - (d / 1000.0f) / MaxDistance));
}

// Admits a prepared channel and returns its handle, or puts it back into the pool and returns -1.
// A loop with a loaded effect is accepted and may wait in silence for a place; a one-shot must get
// a place at once or is refused.
int32_t ap_SoundEffectsPlayer::pushToQueue(ap_SoundChannel* channel) {
  const int32_t id = channel->id;
  if (id < 0 || id > EffectCount - 1) {
    releaseChannel(channel);
    return -1;
  }
  if (m_players[id] == nullptr) {
    sfxError().write("ap_SoundEffectsPlayer::pushToQueue(): ").write("sound was not loaded: ");
    writeSfxText(sfxError(), m_fileNames[id]);
    sfxError().write("\n");
    releaseChannel(channel);
    return -1;
  }
  if (channel->loop) {
    // The effect's single player is needed for the loop, so a one-shot using it is ended first.
    // There is at most one, because a new one-shot replaces or yields to an active one of the same
    // id.
    for (int32_t i = 0; i < m_active.size(); ++i) {
      if (!m_active[i]->loop && m_active[i]->id == id) {
        removeChannel(i);
        break;
      }
    }
    channel->handle = m_nextHandle++;
    // A loop enters as suspended and has no player running; schedule starts it if its priority
    // earns a place.
    channel->suspended = true;
    ++m_suspended;
    // In the active array before it is placed, so that an emitter's first
    // update finds the channel's source by its handle.
    m_active.append(&channel, 1);
    placeChannel(channel);
    schedule();
    return channel->handle;
  }
  // Drops finished one-shots and refreshes the priorities, so the comparisons below use current
  // values and a list sorted from highest to lowest.
  schedule();
  const int32_t p = priorityOf(channel);
  channel->priority = p;
  int32_t victim = -1;
  bool sameId = false;
  // Runs from the weakest entry up, so the first playing entry below p is the weakest one. The
  // search goes on after a victim is found, because an entry with the same id further up takes
  // precedence.
  for (int32_t i = m_active.size() - 1; i >= 0; --i) {
    ap_SoundChannel* entry = m_active[i];
    if (entry->id == id) {
      // A loop of the same id is not interrupted, and a one-shot gives way only to a strictly
      // higher priority. A second flat /Click.wav has 2000 against 2000 and is refused until the
      // first has run its length of 185.
      if (entry->loop || p <= entry->priority) {
        releaseChannel(channel);
        return -1;
      }
      // This shifts the entries behind it, but a victim index found earlier is not used once
      // sameId is set.
      removeChannel(i);
      sameId = true;
      break;
    }
    // Suspended loops are passed over, as removing one would not free a player.
    if (victim < 0 && !entry->suspended && entry->priority < p) victim = i;
  }
  // Replacing the same id has already freed a place. Otherwise a full player gives up its victim:
  // with a limit of 2 and priorities 3500 and 500 playing, a new 2000 displaces the 500.
  if (!sameId && m_playing >= m_maxPlaying) {
    if (victim < 0) {
      releaseChannel(channel);
      return -1;
    }
    ap_SoundChannel* weakest = m_active[victim];
    // A displaced loop stays in the list, suspended, so that schedule can resume it later; a
    // displaced one-shot is gone.
    if (weakest->loop) {
      haltChannel(weakest);
      weakest->suspended = true;
      ++m_suspended;
    } else {
      removeChannel(victim);
    }
  }
  channel->handle = m_nextHandle++;
  // Appended at the end whatever its priority; the next schedule call sorts it in.
  m_active.append(&channel, 1);
  // Placed before it starts, so the first samples already come from the right position.
  placeChannel(channel);
  startChannel(channel);
  return channel->handle;
}

void ap_SoundEffectsPlayer::sortActive() {
  const int32_t n = m_active.size();
  if (ap_UtilsAlg::exists()) {
    ap_UtilsAlg::sort(reinterpret_cast<mid_Object**>(m_active.data()), n, nullptr, &byPriority);
    return;
  }
  // Without the MIDlet's sort: insertion, highest first.
  for (int32_t i = 1; i < n; ++i) {
    ap_SoundChannel* c = m_active[i];
    int32_t j = i - 1;
    while (j >= 0 && m_active[j]->priority < c->priority) {
      m_active[j + 1] = m_active[j];
      --j;
    }
    m_active[j + 1] = c;
  }
}

// Decides in three passes which channels sound now: expire and re-rank, select the highest
// priorities up to the limit, then start or stop where the choice differs from the current state.
void ap_SoundEffectsPlayer::schedule() {
  const int64_t t = sfxNow();
  // Runs backwards because removeChannel moves later entries down by one.
  for (int32_t i = m_active.size() - 1; i >= 0; --i) {
    ap_SoundChannel* c = m_active[i];
    // A one-shot of length 185 begun at time 1000 is removed at 1185 or later; a loop stays
    // whatever its age.
    if (c->loop || t - c->startTime < effects[c->id].length) {
      c->priority = priorityOf(c);
      c->taken = false;
      // Entries count as losers until the selection below clears the mark.
      c->demote = true;
    } else {
      removeChannel(i);
    }
  }
  sortActive();
  int32_t selected = 0;
  for (int32_t i = 0; i < m_active.size() && selected < m_maxPlaying; ++i) {
    ap_SoundChannel* c = m_active[i];
    if (c->taken) continue;
    c->taken = true;
    c->demote = false;
    // Further loops of the same id are marked as taken but stay demoted: they share one player, so
    // the one with the highest priority sounds for them and they use up no place.
    if (c->loop)
      for (int32_t j = i + 1; j < m_active.size(); ++j)
        if (m_active[j]->id == c->id && !m_active[j]->taken) m_active[j]->taken = true;
    ++selected;
  }
  // Going from the weakest up also halts a duplicate loop before the preferred one starts their
  // shared player. In the other order the halt would silence the loop just started.
  for (int32_t i = m_active.size() - 1; i >= 0; --i) {
    ap_SoundChannel* c = m_active[i];
    // The two flags agree when a selected channel is already playing or a demoted one is already
    // suspended.
    if (c->demote == c->suspended) continue;
    if (!c->demote) {
      c->suspended = false;
      --m_suspended;
      startChannel(c);
    } else if (c->loop) {
      haltChannel(c);
      c->suspended = true;
      ++m_suspended;
    } else {
      // A one-shot that lost its place is ended for good, since resuming it later would be out of
      // step with the event it belongs to.
      removeChannel(i);
    }
  }
}

void ap_SoundEffectsPlayer::placeChannel(ap_SoundChannel* channel) {
  if (channel->source == nullptr || m_players[channel->id] == nullptr) return;
  // An emitter takes over the placing and is told the handle, by which it can find the source
  // through getSoundSource. Without one, the stored position is set once and stays fixed.
  if (channel->emitter != nullptr) {
    channel->emitter->addChannel(channel->handle);
    return;
  }
  com_Ref<mid_AMMSAPILocationControl> location;
  sfxControl(location.slot(), channel->source, m_locationName);
  if (location) location->setPosition(channel->position);
}

// Starts the effect's player, routed through the channel's 3D source if it has one. The caller
// keeps the suspended flag in step; here m_playing alone is counted.
void ap_SoundEffectsPlayer::startChannel(ap_SoundChannel* channel) {
  mid_MMAPIPlayer* player = m_players[channel->id];
  if (player == nullptr) return;
  if (channel->source != nullptr) channel->source->addPlayer(player);
  // A count of -1 means endless repetition in the media API.
  player->setLoopCount(channel->loop ? -1 : 1);
  player->start();
  ++m_playing;
}

// The reverse of startChannel. It must be called for playing channels alone, or m_playing would
// fall below the true number; the callers check the suspended flag first.
void ap_SoundEffectsPlayer::haltChannel(ap_SoundChannel* channel) {
  mid_MMAPIPlayer* player = m_players[channel->id];
  if (player == nullptr) return;
  if (channel->source != nullptr) channel->source->removePlayer(player);
  player->stop();
  --m_playing;
}

// Takes an entry off the active list and returns its channel to the pool. Later entries move down,
// so callers loop from the end or stop after one removal.
void ap_SoundEffectsPlayer::removeChannel(int32_t index) {
  ap_SoundChannel* channel = m_active[index];
  // Keeps the channel alive between leaving the active list and being stored in the pool.
  channel->addRef();
  // The emitter is told while the channel is still listed, so its handle can still be looked up.
  if (channel->source != nullptr && m_players[channel->id] != nullptr && channel->emitter != nullptr)
    channel->emitter->removeChannel(channel->handle);
  // A suspended channel has no running player, so its counter is corrected instead of halting it.
  if (channel->suspended) {
    --m_suspended;
    channel->suspended = false;
  } else {
    haltChannel(channel);
  }
  m_active.window(index, 1, 0);
  releaseChannel(channel);
  channel->release();
}

void ap_SoundEffectsPlayer::releaseChannel(ap_SoundChannel* channel) {
  // Drops the use of the 3D source but not ownSource, which stays with the channel for its next
  // sound.
  com_clear(&channel->source);
  if (m_freeCount < ChannelCount) com_store(&m_free[m_freeCount++], channel);
}

// Handles come from a rising counter rather than from the pool slot, so the handle of an ended
// sound does not match a later one on the same channel. Suspended loops are found too.
int32_t ap_SoundEffectsPlayer::findHandle(int32_t handle) const {
  for (int32_t i = 0; i < m_active.size(); ++i)
    if (m_active[i]->handle == handle) return i;
  return -1;
}

void ap_SoundEffectsPlayer::stopAll() {
  for (int32_t i = m_active.size() - 1; i >= 0; --i) removeChannel(i);
}

void ap_SoundEffectsPlayer::stop(int32_t handle) {
  const int32_t i = findHandle(handle);
  if (i >= 0) removeChannel(i);
}

// One-shots are ended and do not come back; loops stay listed as suspended. The flag keeps update
// from starting them again before resumeAll.
void ap_SoundEffectsPlayer::pauseAll() {
  for (int32_t i = m_active.size() - 1; i >= 0; --i) {
    ap_SoundChannel* c = m_active[i];
    if (!c->loop) {
      removeChannel(i);
    } else if (!c->suspended) {
      haltChannel(c);
      c->suspended = true;
      ++m_suspended;
    }
  }
  m_paused = true;
}

void ap_SoundEffectsPlayer::resumeAll() {
  m_paused = false;
  // Run at once, so loops return by their current priorities without waiting for the next update.
  schedule();
}

void ap_SoundEffectsPlayer::update() {
  if (!m_paused) schedule();
}

// Loads are counted per effect. The first creates and prepares the player, and later ones just
// raise the count, so a load needs one matching unload.
void ap_SoundEffectsPlayer::load(int32_t id) {
  if (id < 0 || id > EffectCount - 1) {
    sfxError()
        .write("ap_SoundEffectsPlayer::load(): soundId = ")
        .write(id)
        .write("should be more then 0 and less then ")
        .write(EffectCount)
        .write("\n");
    return;
  }
  if (m_loads[id] == 0) {
    // The player may still exist from an earlier load, because unload does not close it.
    if (m_players[id] == nullptr && m_media != nullptr) {
      com_Ref<mid_MMAPIPlayer> player;
      m_media->createPlayer(player.slot(), m_fileNames[id], m_contentType);
      if (player) {
        player->prefetch();
        com_Ref<mid_Object> control;
        player->getControl(control.slot(), m_volumeName);
        com_Ref<mid_MMAPIVolumeControl> level;
        com_guardedCast(level.slot(), control.get());
        if (level) level->setLevel(volume(id));
      }
      // This may store null when the player could not be created. The count still rises, and
      // pushToQueue then reports the effect as not loaded.
      com_store(&m_players[id], player.get());
    }
    // A player created after setReverbPreset has not seen the preset yet and takes it here.
    applyReverb(id);
  }
  ++m_loads[id];
}

// When the count reaches zero an active channel of the effect is removed, but the player is kept
// for the next load; the destructor closes it.
void ap_SoundEffectsPlayer::unload(int32_t id) {
  if (id < 0 || id > EffectCount - 1) {
    sfxError()
        .write("ap_SoundEffectsPlayer::unload(): soundId = ")
        .write(id)
        .write("should be more then 0 and less then ")
        .write(EffectCount)
        .write("\n");
    return;
  }
  --m_loads[id];
  if (m_loads[id] == 0) {
    for (int32_t i = 0; i < m_active.size(); ++i) {
      if (m_active[i]->id == id) {
        removeChannel(i);
        break;
      }
    }
  } else if (m_loads[id] < 0) {
    sfxError()
        .write("ap_SoundEffectsPlayer::unload(): unload method")
        .write("was called more times then load one for file = ");
    writeSfxText(sfxError(), m_fileNames[id]);
  }
}

void ap_SoundEffectsPlayer::applyReverb(int32_t id) {
  if (m_players[id] != nullptr) m_players[id]->setReverbEnabled(reverbApplies(m_reverbPreset, id));
}

// The preset is kept for players created later and applied at once to those that exist.
void ap_SoundEffectsPlayer::setReverbPreset(int32_t preset) {
  m_reverbPreset = preset;
  for (int32_t id = 0; id < EffectCount; ++id) applyReverb(id);
}

// Gives the table length of one pass, also for a loop, and 0 when the handle is no longer active.
int32_t ap_SoundEffectsPlayer::getDuration(int32_t handle) const {
  const int32_t i = findHandle(handle);
  return i >= 0 ? effects[m_active[i]->id].length : 0;
}

int32_t ap_SoundEffectsPlayer::getSoundId(int32_t handle) const {
  const int32_t i = findHandle(handle);
  return i >= 0 ? m_active[i]->id : NoSound;
}

// The result is null for an ended sound and for a flat one, so a caller must test it.
void ap_SoundEffectsPlayer::getSoundSource(mid_AMMSAPISoundSource3D** out, int32_t handle) const {
  const int32_t i = findHandle(handle);
  if (i < 0)
    com_clear(out);
  else
    com_store(out, m_active[i]->source);
}

void ap_SoundEffectsPlayer::dumpChannels(mid_StringBuffer* buffer) {
  if (buffer == nullptr) return;
  const int64_t t = sfxNow();
  for (int32_t i = 0; i < m_active.size(); ++i) {
    ap_SoundChannel* c = m_active[i];
    buffer->append("Sound channel ")->append(i)->append(": ");
    // A one-shot past its length stays listed until the next schedule call, so it can show up here
    // as finished.
    if (c->loop || t - c->startTime < effects[c->id].length) {
      buffer->append(c->suspended ? "Suspended" : "Playing");
      buffer->append(", id=")->append(c->id);
      // Computed afresh, so it may differ from the priority of the last schedule call.
      buffer->append(", prior=")->append(priorityOf(c));
      buffer->append(", handle=")->append(c->handle);
      if (c->loop) buffer->append(", loop");
      if (c->source != nullptr) {
        com_Ref<mid_String> text;
        c->source->appendDebugText(text.slot());
        if (text) buffer->append(text.get());
      }
    } else {
      buffer->append("Finished");
    }
    buffer->append("\n");
  }
}

void ap_SoundEffectsPlayer::dump() {
  sfxInfo().write("=========ap_SoundEffectsPlayer::dump() starts=============\n");
  for (int32_t id = 0; id < EffectCount; ++id) {
    // Lists the effects with a load count other than zero, whether or not they are sounding.
    if (m_loads[id] == 0) continue;
    sfxInfo().write("Sfx file: ");
    writeSfxText(sfxInfo(), m_fileNames[id]);
    sfxInfo().write("\n");
  }
  sfxInfo().write("=========ap_SoundEffectsPlayer::dump() ends=============\n");
}

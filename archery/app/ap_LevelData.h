#pragma once

#include <cstdint>

class mid_String;
class ap_LevelData;

// A level file is a little-endian memory image whose references are byte
// offsets from its start (-1 for none). The image is kept as the file has
// it and every reference is resolved when it is read, against the image's
// length: the same file loads on the 64-bit host and the 32-bit TV, and a
// damaged value can only ever yield a null record or a zero field.
//
// A record is a value: the image it lives in and its offset. Two records
// are the same record when both agree, which is what the game compares
// where it asks whether two references meet in one shared record. Records
// stay valid as long as their image (the game canvas owns it).
class ap_LevelRecord {
 public:
  ap_LevelRecord() = default;
  ap_LevelRecord(const ap_LevelData* level, int32_t offset) : m_level(level), m_offset(offset) {}

  explicit operator bool() const { return m_level != nullptr; }
  bool operator==(const ap_LevelRecord& other) const {
    return m_level == other.m_level && (m_level == nullptr || m_offset == other.m_offset);
  }
  const ap_LevelData* level() const { return m_level; }
  int32_t offset() const { return m_offset; }

  // A 32-bit field; 0 for a null record or a field past the image. Fields
  // the accessors below do not name are read by their offset.
  int32_t word(int32_t field) const;
  float real(int32_t field) const;
  // The UTF-16 text a string field refers to, in place; null for -1.
  const char16_t* string(int32_t field) const;
  // The record a reference field refers to; null for -1.
  template <class T>
  T ref(int32_t field) const {
    return T(resolve(word(field)));
  }

  ap_LevelRecord resolve(int32_t reference) const;
  // Element i of the array whose count is at `countField` and whose
  // reference follows at `arrayField`; null or 0 outside 0..count-1.
  int32_t element(int32_t countField, int32_t arrayField, int32_t i) const;
  template <class T>
  T elementRecord(int32_t countField, int32_t arrayField, int32_t i) const {
    return T(resolve(elementReference(countField, arrayField, i)));
  }
  const char16_t* elementString(int32_t countField, int32_t arrayField, int32_t i) const;
  // The count, cut to the elements the image holds (0 without an array).
  int32_t presentCount(int32_t countField, int32_t arrayField) const;
  // The raw reference word of element i; -1 outside the array.
  int32_t elementReference(int32_t countField, int32_t arrayField, int32_t i) const;

  const ap_LevelData* m_level = nullptr;
  int32_t m_offset = 0;
};

#define AP_LEVEL_RECORD(Name)          \
  class Name : public ap_LevelRecord { \
   public:                             \
    Name() = default;                  \
    explicit Name(const ap_LevelRecord& r) : ap_LevelRecord(r) {}

AP_LEVEL_RECORD(ap_ObjectSoundData)
// The idle chatter of a type: an id of first..last after every pause.
int32_t getFirst() const { return word(4); }
int32_t getLast() const { return word(8); }
int32_t getPauseMin() const { return word(12); }
int32_t getPauseMax() const { return word(16); }
}
;

AP_LEVEL_RECORD(ap_MeshData)
const char16_t* getScene() const { return string(4); }
const char16_t* getTexture() const { return string(8); }
// The third value passed to the scene load.
const char16_t* getExtra() const { return string(12); }
int32_t getMinHitPoints() const { return word(16); }
}
;

AP_LEVEL_RECORD(ap_AimData)
const char16_t* getName() const { return string(4); }
bool isFatal() const { return word(8) != 0; }
// 1 found by the aim searches, 2 by ray picks, 3 by both.
int32_t getKind() const { return word(12); }
// Squared distances to the aim point are measured in this radius squared.
float getRadius() const { return real(16); }
// Multiplies an arrow's damage.
int32_t getDamageFactor() const { return word(20); }
int32_t getSoundFirst() const { return word(40); }
int32_t getSoundLast() const { return word(44); }
// The game effect an arrow's hit starts here; -1 for none.
int32_t getHitEffect() const { return word(48); }
}
;

class ap_LevelObjectData;
class ap_ObjectTypeData;
class ap_ScriptGroupData;

AP_LEVEL_RECORD(ap_AnimData)
int32_t getType() const { return word(112); }
const char16_t* getName() const { return string(8); }
// -1: the mesh is chosen by hit points.
int32_t getMeshIndex() const { return word(12); }
int32_t getSoundFirst() const { return word(16); }
int32_t getSoundLast() const { return word(20); }
// One id of the range loops until the object's next animation sound.
bool isContinuous() const { return word(24) != 0; }
// Vibration patterns played with the sound; 16 at either end: none.
int32_t getVibeFirst() const { return word(28); }
int32_t getVibeLast() const { return word(32); }
bool isUpright() const { return word(36) != 0; }
int32_t getBlendTime() const { return word(40); }
bool isReverse() const { return word(44) != 0; }
// The animation lets the object be aimed at.
bool isMarked() const { return word(48) != 0; }
// -1: none.
int32_t getTriggerFrame() const { return word(52); }
int32_t getStartFrame() const { return word(56); }
int32_t getFrames() const { return word(60); }
float getSpeed() const { return real(64); }
// Index within its list.
int32_t getIndex() const { return word(104); }
// MOVING: path milliseconds per entry millisecond.
float getPathSpeed() const { return real(100); }
// ATTACKING: the target's offset in the player's space.
float getTargetOffset(int32_t axis) const { return real(116 + 4 * axis); }
// TERMINAL: how the object ends.
int32_t getEndMode() const { return word(116); }
const char16_t* getGunName() const { return string(128); }
// SHOOTING: the frames at which a bullet is made and let go.
int32_t getShotFrame(int32_t i) const { return word(i == 0 ? 148 : 152); }
// ATTACKING: units/s^2 on z, horizontal units/s, ms after the flight.
float getGravity() const { return real(132); }
float getFlightSpeed() const { return real(136); }
int32_t getExtraTime() const { return word(140); }
float getMaxScale() const { return real(144); }
int32_t getLandingStart() const { return word(148); }
int32_t getLandingFrames() const { return word(152); }
int32_t getImpactFrame() const { return word(156); }
// ATTACKING: within this x/y distance of its attack point the player is
// hit; with the keep flag the attack goes on after a hit.
float getAttackRadius() const { return real(160); }
bool isKeepAttacking() const { return word(164) != 0; }
// SHOOTING animations: the bullet's object type.
ap_ObjectTypeData getBulletType() const;
}
;

AP_LEVEL_RECORD(ap_ObjectTypeData)
const char16_t* getName() const { return string(4); }
int32_t getBehaviourType() const { return word(8); }
// Null without idle chatter.
ap_ObjectSoundData getIdleSound() const { return ref<ap_ObjectSoundData>(12); }
// Played when a frozen object shatters; loaded with the object's sounds.
int32_t getSoundFirst() const { return word(52); }
int32_t getSoundLast() const { return word(56); }
int32_t getVisualEffect() const { return word(20); }
int32_t getHitPoints() const { return word(24); }
// The frozen look, or null.
const char16_t* getSecondTexture() const { return string(36); }
// The shatter of a frozen object: its frames and mesh.
int32_t getShatterStart() const { return word(40); }
int32_t getShatterFrames() const { return word(44); }
int32_t getShatterMesh() const { return word(48); }
// Null for a type with meshes of its own.
const char16_t* getLevelNodeName() const { return string(60); }
// Frames per second of the type's animations.
int32_t getFrameRate() const { return word(64); }
// The level's fog reaches the type's meshes.
bool isFogged() const { return word(68) != 0; }
bool isSingle() const { return word(88) != 0; }
int32_t getCollisionKind() const { return word(92); }
// MOVING objects report the direction they move in.
bool hasDirection() const { return word(100) != 0; }
// Attached to a parent's gun node: the attach clip's start frame and
// length in frames, whether only the gun's yaw is followed, and whether a
// change of the parent's animation lets the object go.
int32_t getAttachStart() const { return word(72); }
int32_t getAttachLength() const { return word(76); }
bool isAttachUpright() const { return word(80) != 0; }
bool isDropOnParentChange() const { return word(16) != 0; }
// Multiplies the auto-aim score of the type's aim points.
float getAutoAimFactor() const { return real(112); }
int32_t getNumMeshes() const { return word(28); }
ap_MeshData getMesh(int32_t i) const { return elementRecord<ap_MeshData>(28, 32, i); }
// Animation type 0..6.
int32_t getNumAnims(int32_t type) const;
ap_AnimData getAnim(int32_t type, int32_t i) const;
int32_t getNumAims() const { return word(104); }
ap_AimData getAim(int32_t i) const { return elementRecord<ap_AimData>(104, 108, i); }
}
;

AP_LEVEL_RECORD(ap_LevelBehaviourData)
int32_t getType() const { return word(8); }
// A marker: the level object whose health it shows. A dragon grave: the
// level object it belongs to.
ap_LevelObjectData getLevelObject() const;
// A dragon grave: the scene of its rune, or null.
const char16_t* getModelName() const { return getType() == 5 ? string(16) : nullptr; }
}
;

AP_LEVEL_RECORD(ap_ScriptFlagData)
const char16_t* getName() const { return string(4); }
int32_t getNumItems() const { return word(12); }
// The script groups whose completion the flag waits for.
ap_ScriptGroupData getItem(int32_t i) const;
}
;

AP_LEVEL_RECORD(ap_FlagConditionData)
int32_t getNumRequired() const { return word(4); }
ap_ScriptFlagData getRequired(int32_t i) const { return elementRecord<ap_ScriptFlagData>(4, 8, i); }
int32_t getNumForbidden() const { return word(12); }
ap_ScriptFlagData getForbidden(int32_t i) const { return elementRecord<ap_ScriptFlagData>(12, 16, i); }
}
;

AP_LEVEL_RECORD(ap_RouteStepData)
int32_t getType() const { return word(40); }
// The two flags an object needs to be aimed at.
bool getMarker(int32_t i) const { return word(i == 0 ? 16 : 20) != 0; }
// A hit never cuts the step short.
bool isKeep() const { return word(24) != 0; }
// A surviving hit may cut the step short.
bool isInjurable() const { return word(28) != 0; }
// IDLE: how often the clip plays.
int32_t getRepeat() const { return word(32); }
// MOVING: non-zero runs the path from its first key.
int32_t getPlaceholderDir() const { return getType() == 1 ? word(52) : 0; }
bool getPlaceholderFlag() const { return getType() == 1 && word(56) != 0; }
int32_t getNumAnims() const { return word(8); }
ap_AnimData getAnim(int32_t i) const { return elementRecord<ap_AnimData>(8, 12, i); }
// MOVING steps only: indexes into the level object's placeholder names.
int32_t getNumPlaceholders() const;
int32_t getPlaceholder(int32_t i) const;
}
;

AP_LEVEL_RECORD(ap_RouteData)
int32_t getType() const { return word(36); }
const char16_t* getName() const { return string(8); }
// Weight in the random choice (1 to 10).
int32_t getProbability() const { return word(24); }
// Index within its route type's list.
int32_t getIndex() const { return word(28); }
// INJURED: a hit through this route takes hit points.
bool hasDamage() const { return word(40) != 0; }
// INJURED: the aims whose hits may choose this route; none: any aim.
int32_t getNumAims() const { return getType() == 2 ? word(52) : 0; }
ap_AimData getAim(int32_t i) const { return getType() == 2 ? elementRecord<ap_AimData>(52, 56, i) : ap_AimData(); }
int32_t getNumSteps() const { return word(12); }
ap_RouteStepData getStep(int32_t i) const { return elementRecord<ap_RouteStepData>(12, 16, i); }
ap_FlagConditionData getCondition() const { return ref<ap_FlagConditionData>(20); }
// INJURED routes only.
int32_t getNumEntrySteps() const;
ap_RouteStepData getEntryStep(int32_t i) const;
}
;

AP_LEVEL_RECORD(ap_LevelObjectData)
const char16_t* getName() const { return string(4); }
ap_LevelBehaviourData getBehaviour() const { return ref<ap_LevelBehaviourData>(8); }
ap_ObjectTypeData getType() const { return ref<ap_ObjectTypeData>(12); }
// Route type 0..3.
int32_t getNumRoutes(int32_t type) const;
ap_RouteData getRoute(int32_t type, int32_t i) const;
int32_t getNumPlaceholders() const { return word(20); }
const char16_t* getPlaceholderName(int32_t i) const { return elementString(20, 24, i); }
// 0 or 1: the bonus stage its death starts; 2: none.
int32_t getBonusStage() const { return word(32); }
// Non-zero: a hit that ends or freezes the object plays none of the struck
// aim's sounds (its dying animation has sounds of its own).
bool isSilentOnFinalHit() const { return word(36) != 0; }
}
;

AP_LEVEL_RECORD(ap_ScriptPlaceholderData)
const char16_t* getAlias() const { return string(4); }
const char16_t* getNodeName() const { return string(8); }
}
;

AP_LEVEL_RECORD(ap_ScriptEntityData)
int32_t getType() const { return word(24); }
// Type 0: the level object it activates.
ap_LevelObjectData getLevelObject() const;
// Type 2.
int32_t getNumPlaceholders() const;
ap_ScriptPlaceholderData getPlaceholder(int32_t i) const;
int32_t getNumObjects() const;
ap_LevelObjectData getObject(int32_t i) const;
}
;

AP_LEVEL_RECORD(ap_InfinityData)
}
;

AP_LEVEL_RECORD(ap_ScriptGroupData)
const char16_t* getName() const { return string(4); }
ap_InfinityData getInfinity() const { return ref<ap_InfinityData>(16); }
int32_t getNumEntities() const { return word(24); }
ap_ScriptEntityData getEntity(int32_t i) const { return elementRecord<ap_ScriptEntityData>(24, 28, i); }
int32_t getNumPrerequisites() const { return word(36); }
ap_ScriptGroupData getPrerequisite(int32_t i) const;
}
;

AP_LEVEL_RECORD(ap_ScriptData)
int32_t getNumGroups() const { return word(4); }
ap_ScriptGroupData getGroup(int32_t i) const { return elementRecord<ap_ScriptGroupData>(4, 8, i); }
int32_t getNumFlags() const { return word(12); }
ap_ScriptFlagData getFlag(int32_t i) const { return elementRecord<ap_ScriptFlagData>(12, 16, i); }
ap_FlagConditionData getWinCondition() const { return ref<ap_FlagConditionData>(20); }
}
;

AP_LEVEL_RECORD(ap_LevelEffectData)
const char16_t* getPlaceholder() const { return string(4); }
const char16_t* getScene() const { return string(8); }
ap_FlagConditionData getCondition() const { return ref<ap_FlagConditionData>(24); }
}
;

AP_LEVEL_RECORD(ap_SoundEmitterData)
int32_t getType() const { return word(20); }
const char16_t* getPlaceholder() const { return string(8); }
}
;

AP_LEVEL_RECORD(ap_FlockPathData)
const char16_t* getStart() const { return string(4); }
const char16_t* getEnd() const { return string(8); }
}
;

AP_LEVEL_RECORD(ap_FlockData)
int32_t getType() const { return word(4); }
int32_t getNumPaths() const { return word(12); }
ap_FlockPathData getPath(int32_t i) const { return elementRecord<ap_FlockPathData>(12, 16, i); }
}
;

AP_LEVEL_RECORD(ap_RecordBoardData)
const char16_t* getPlaceholder() const { return string(4); }
float getTextSize() const { return real(8); }
}
;

// A stretch of an actor model's animation, in the actor's frame rate,
// named for the actor's animation steps and idle choices.
AP_LEVEL_RECORD(ap_BriefingClipData)
const char16_t* getName() const { return string(4); }
int32_t getFirstFrame() const { return word(8); }
int32_t getLength() const { return word(12); }
}
;

AP_LEVEL_RECORD(ap_BriefingAnimData)
// The actor's clip of this name.
const char16_t* getName() const { return string(4); }
// The page frame, in the story's frame rate, from which the clip plays.
int32_t getStartFrame() const { return word(8); }
}
;

AP_LEVEL_RECORD(ap_BriefingIdleData)
const char16_t* getName() const { return string(4); }
int32_t getWeight() const { return word(8); }
}
;

AP_LEVEL_RECORD(ap_BriefingActorData)
const char16_t* getName() const { return string(4); }
int32_t getFrameRate() const { return word(8); }
// Null for an actor without a model.
const char16_t* getModelFile() const { return string(12); }
const char16_t* getTextureFile() const { return string(16); }
int32_t getNumClips() const { return word(20); }
ap_BriefingClipData getClip(int32_t i) const { return elementRecord<ap_BriefingClipData>(20, 24, i); }
// 1: the actor has the particle effect.
int32_t getParticleId() const { return word(28); }
}
;

AP_LEVEL_RECORD(ap_BriefingBubbleData)
int32_t getShape() const { return word(4); }
const char16_t* getPlaceholder() const { return string(8); }
int32_t getAppearFrame() const { return word(12); }
int32_t getTextId() const { return word(16); }
}
;

AP_LEVEL_RECORD(ap_BriefingObjectData)
ap_BriefingActorData getActor() const { return ref<ap_BriefingActorData>(4); }
const char16_t* getPlaceholder() const { return string(8); }
// In the actor's frame rate.
int32_t getParticleStopFrame() const { return word(28); }
int32_t getNumAnims() const { return word(12); }
ap_BriefingAnimData getAnim(int32_t i) const { return elementRecord<ap_BriefingAnimData>(12, 16, i); }
int32_t getNumIdleChoices() const { return word(20); }
ap_BriefingIdleData getIdleChoice(int32_t i) const { return elementRecord<ap_BriefingIdleData>(20, 24, i); }
}
;

AP_LEVEL_RECORD(ap_BriefingPageData)
int32_t getStartFrame() const { return word(4); }
int32_t getStopFrame() const { return word(8); }
int32_t getNumObjects() const { return word(12); }
ap_BriefingObjectData getObject(int32_t i) const { return elementRecord<ap_BriefingObjectData>(12, 16, i); }
int32_t getNumBubbles() const { return word(20); }
ap_BriefingBubbleData getBubble(int32_t i) const { return elementRecord<ap_BriefingBubbleData>(20, 24, i); }
}
;

AP_LEVEL_RECORD(ap_BriefingData)
// The story's layout scene, an M3G file name.
const char16_t* getLayoutFile() const { return string(4); }
int32_t getFrameRate() const { return word(12); }
int32_t getNumPages() const { return word(16); }
ap_BriefingPageData getPage(int32_t i) const { return elementRecord<ap_BriefingPageData>(16, 20, i); }
}
;

#undef AP_LEVEL_RECORD

// A loaded level: one heap block holding a small header and the file's
// bytes, never changed after the load. The root record is at offset 0.
class ap_LevelData {
 public:
  static constexpr int32_t RootSize = 128;

  // The checked image, or null when the file cannot be read or is damaged
  // (the reason goes to the error log and to lastError()).
  static ap_LevelData* load(const mid_String* name);
  static ap_LevelData* load(const char16_t* name);
  // The file's bytes in their block, unchecked: the first half of load.
  static ap_LevelData* read(const mid_String* name);
  // The image for bytes at hand (tests and fuzzing); unchecked.
  static ap_LevelData* fromBytes(const uint8_t* bytes, int32_t length);
  static void free(ap_LevelData* level);
  // Whole words, always at least one byte more than the file.
  static int32_t blockSizeFor(int32_t fileLength) { return (fileLength / 4 + 1) * 4; }
  // Why the last load or check failed; "" after a good one.
  static const char* lastError();

  // Walks every record from the root as the game will reach it and checks
  // each offset, count, string and type code against the image.
  bool check() const;

  int32_t fileLength() const { return m_fileLength; }
  int32_t blockSize() const { return m_blockSize; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  ap_LevelRecord root() const { return ap_LevelRecord(this, 0); }
  int32_t word(int32_t field) const { return root().word(field); }

  ap_LevelBehaviourData getBehaviour() const { return root().ref<ap_LevelBehaviourData>(4); }
  ap_FlockData getFlock() const { return root().ref<ap_FlockData>(8); }
  const char16_t* getScene() const { return root().string(12); }
  const char16_t* getTexture(int32_t i) const { return root().string(i == 0 ? 16 : 20); }
  // 0: the story menu's modes 0 and 1; 1: its mode 2.
  ap_BriefingData getBriefing(int32_t i) const { return root().ref<ap_BriefingData>(i == 0 ? 24 : 28); }
  int32_t getNumObjects() const { return word(80); }
  ap_LevelObjectData getObject(int32_t i) const;
  int32_t getNumBullets() const { return word(88); }
  ap_LevelObjectData getBullet(int32_t i) const;
  int32_t getNumEffects() const { return word(96); }
  ap_LevelEffectData getEffect(int32_t i) const;
  int32_t getNumSoundEmitters() const { return word(104); }
  ap_SoundEmitterData getSoundEmitter(int32_t i) const;
  // Objects made for each type with meshes, and for each bullet type.
  int32_t getDefaultPoolSize() const { return word(112); }
  int32_t getBulletPoolSize() const { return word(116); }
  ap_ScriptData getScript() const { return root().ref<ap_ScriptData>(120); }
  ap_RecordBoardData getRecordBoard() const { return root().ref<ap_RecordBoardData>(124); }
  // What the game renderer reads: the background fill and its colour, the
  // fog with its 0xRRGGBB colour and distances, the chase camera's leash.
  bool isBackgroundFill() const { return word(32) != 0; }
  int32_t getFillColour() const { return word(36); }
  bool isFogOn() const { return word(40) != 0; }
  int32_t getFogColour() const { return word(44); }
  int32_t getFogNear() const { return word(48); }
  float getChaseDistance() const { return root().real(68); }
  float getChaseRange() const { return root().real(72); }
  int32_t getFogFar() const { return word(76); }
  // The first bullet object whose object type is that very record.
  ap_LevelObjectData findBulletByType(const ap_ObjectTypeData& type) const;

 private:
  ap_LevelData() = default;
  static ap_LevelData* allocate(int32_t fileLength);

  int32_t m_fileLength = 0;
  int32_t m_blockSize = 0;
};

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
}
;

AP_LEVEL_RECORD(ap_MeshData)
const char16_t* getScene() const { return string(4); }
int32_t getMinHitPoints() const { return word(16); }
}
;

AP_LEVEL_RECORD(ap_AimData)
const char16_t* getName() const { return string(4); }
}
;

class ap_ObjectTypeData;
class ap_ScriptGroupData;

AP_LEVEL_RECORD(ap_AnimData)
int32_t getType() const { return word(112); }
const char16_t* getName() const { return string(8); }
// SHOOTING animations: the bullet's object type.
ap_ObjectTypeData getBulletType() const;
}
;

AP_LEVEL_RECORD(ap_ObjectTypeData)
const char16_t* getName() const { return string(4); }
int32_t getBehaviourType() const { return word(8); }
int32_t getHitPoints() const { return word(24); }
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

AP_LEVEL_RECORD(ap_BriefingAnimData)
const char16_t* getName() const { return string(4); }
}
;

AP_LEVEL_RECORD(ap_BriefingIdleData)
const char16_t* getName() const { return string(4); }
}
;

AP_LEVEL_RECORD(ap_BriefingActorData)
}
;

AP_LEVEL_RECORD(ap_BriefingBubbleData)
}
;

AP_LEVEL_RECORD(ap_BriefingObjectData)
ap_BriefingActorData getActor() const { return ref<ap_BriefingActorData>(4); }
int32_t getNumAnims() const { return word(12); }
ap_BriefingAnimData getAnim(int32_t i) const { return elementRecord<ap_BriefingAnimData>(12, 16, i); }
int32_t getNumIdleChoices() const { return word(20); }
ap_BriefingIdleData getIdleChoice(int32_t i) const { return elementRecord<ap_BriefingIdleData>(20, 24, i); }
}
;

AP_LEVEL_RECORD(ap_BriefingPageData)
int32_t getNumObjects() const { return word(12); }
ap_BriefingObjectData getObject(int32_t i) const { return elementRecord<ap_BriefingObjectData>(12, 16, i); }
int32_t getNumBubbles() const { return word(20); }
ap_BriefingBubbleData getBubble(int32_t i) const { return elementRecord<ap_BriefingBubbleData>(20, 24, i); }
}
;

AP_LEVEL_RECORD(ap_BriefingData)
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
  ap_ScriptData getScript() const { return root().ref<ap_ScriptData>(120); }
  ap_RecordBoardData getRecordBoard() const { return root().ref<ap_RecordBoardData>(124); }
  // The first bullet object whose object type is that very record.
  ap_LevelObjectData findBulletByType(const ap_ObjectTypeData& type) const;

 private:
  ap_LevelData() = default;
  static ap_LevelData* allocate(int32_t fileLength);

  int32_t m_fileLength = 0;
  int32_t m_blockSize = 0;
};

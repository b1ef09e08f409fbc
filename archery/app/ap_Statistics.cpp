/*
 * Keeps the records in memory, ranks finished missions into them and turns them into one versioned
 * byte record. loadState passes the slot's stream to readRecords, which chooses a layout by
 * version number and returns to the defaults when reading fails. addResult pulls the mission's
 * figures from the canvas, updates the tables, zeroes the canvas's mission score and time, and
 * saves. The stream carries no field names, so writeRecords and the current branch of readRecords
 * must handle the same fields in the same order.
 */
#include "ap_Statistics.h"

#include <cstdint>

#include "ap_APGameCanvas.h"
#include "ap_RMS.h"
#include "common/ap_HashContainer.h"
#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

com_LogStream& info() { return com_LogStream::get(com_LogStream::Information); }

// The older layouts kept the twelve story levels only.
constexpr int32_t OldLevelCount = 12;

void setName(mid_String** slot, const char16_t* text) {
  com_Ref<mid_String> name;
  mid_String::create(name.slot(), text);
  com_store(slot, name.get());
}

// A missing name still takes up one UTF field, because the reader expects a name at this place
// regardless and would otherwise fall out of step.
void writeName(mid_DataOutputStream* out, const mid_String* name) {
  if (name != nullptr) {
    out->writeUTF(name);
    return;
  }
  com_Ref<mid_String> empty;
  mid_String::create(empty.slot(), u"");
  out->writeUTF(empty.get());
}

// On a read error the slot keeps its former name; the error stays on the stream for the caller to
// check.
void readName(mid_DataInputStream* in, mid_String** slot) {
  com_Ref<mid_String> name;
  in->readUTF(name.slot());
  if (!in->hasError()) com_store(slot, name.get());
}

ap_APGameCanvas* canvas() { return ap_APGameCanvas::getInstance(); }

}  // namespace

const char16_t* const ap_Statistics::HeroName = u"ARDEN";

com_ClassInfo* ap_Statistics::getClassInfo() {
  return com_ClassInfo::define<ap_Statistics, mid_Object>("ap_Statistics");
}
com_ClassInfo* ap_Statistics::getClass() const { return getClassInfo(); }

ap_Statistics::ap_Statistics() {
  // The sets must exist before reset runs, since clearTables calls clear on each one without a
  // null check.
  for (Level& level : m_levels) com_store(&level.seen, new ap_HashSet(SeenCapacity));
  reset();
}

ap_Statistics::~ap_Statistics() {
  for (Row& row : m_rows) com_clear(&row.holder);
  for (Level& level : m_levels) {
    com_clear(&level.scoreHolder);
    com_clear(&level.timeHolder);
    com_clear(&level.seen);
  }
}

void ap_Statistics::clearTables() {
  for (Row& row : m_rows) {
    com_clear(&row.holder);
    row.score = 0;
  }
  for (Level& level : m_levels) {
    level.locked = 1;
    com_clear(&level.scoreHolder);
    com_clear(&level.timeHolder);
    level.bestScore = 0;
    level.bestTime = NoTime;
    // The set is emptied, not released, so the pointer stays valid for the object's whole life.
    level.seen->clear();
  }
}

void ap_Statistics::reset() {
  clearTables();
  for (Level& level : m_levels) {
    // A first result must beat 1000 to take the level's score record, while the best time stays at
    // NoTime.
    level.bestScore = 1000;
    setName(&level.scoreHolder, HeroName);
    setName(&level.timeHolder, HeroName);
  }
  // Only level 0 starts open; clearTables has just locked all of them.
  m_levels[0].locked = 0;
  static const char16_t* const holders[HallOfFameRows] = {HeroName, u"SNIPER", u"ARCHER", u"BOWMAN", u"NEWBIE"};
  // Must stay in descending order: the insertion in addResult and the last-row test in
  // qualifiesForHallOfFame both rely on it.
  static const int32_t scores[HallOfFameRows] = {100000, 50000, 25000, 10000, 5000};
  for (int32_t i = 0; i < HallOfFameRows; ++i) {
    setName(&m_rows[i].holder, holders[i]);
    m_rows[i].score = scores[i];
  }
  tutorialFlag = true;
  firstRunMark = true;
}

// Falls back to 0 for a missing canvas or a level outside 0 to 15, so the result can index
// m_levels without a further check.
int32_t ap_Statistics::currentLevel() {
  ap_APGameCanvas* c = canvas();
  if (c == nullptr) return 0;
  const int32_t level = c->getCurLevel();
  return level >= 0 && level < LevelCount ? level : 0;
}

// A change to the fields or their order needs a new Version and a matching reader, or stored
// records will be misread.
void ap_Statistics::writeRecords(mid_DataOutputStream* out) const {
  out->writeInt(Version);
  for (const Level& level : m_levels) {
    out->writeBoolean(level.locked != 0);
    out->writeInt(level.bestTime);
    out->writeInt(level.bestScore);
    writeName(out, level.scoreHolder);
    writeName(out, level.timeHolder);
    level.seen->saveState(out);
  }
  for (const Row& row : m_rows) {
    out->writeInt(row.score);
    writeName(out, row.holder);
  }
  out->writeBoolean(tutorialFlag);
  out->writeBoolean(firstRunMark);
}

bool ap_Statistics::readOldRecords(mid_DataInputStream* in) {
  // The older layouts hold no times, time holders or seen groups, so those fields keep the
  // defaults set here, as do levels 13 to 15.
  reset();
  for (int32_t i = 0; i < OldLevelCount && !in->hasError(); ++i) {
    Level& level = m_levels[i];
    level.locked = in->readBoolean() ? 1 : 0;
    level.bestScore = ap_UtilsRMS::readNonNegativeInt(in);
    readName(in, &level.scoreHolder);
  }
  // The secret level came later: it opens with the last story level.
  m_levels[12].locked = m_levels[11].locked;
  for (Row& row : m_rows) {
    row.score = ap_UtilsRMS::readNonNegativeInt(in);
    readName(in, &row.holder);
  }
  tutorialFlag = in->readBoolean();
  firstRunMark = in->readBoolean();
  return !in->hasError();
}

bool ap_Statistics::readRecords(mid_DataInputStream* in) {
  const int32_t version = in->readInt();
  info().write("    version - ").write(version).write("\n");
  if (in->hasError()) {
    reset();
    return false;
  }
  // A version that matches neither branch, say 60, leaves this true and the records untouched.
  bool good = true;
  if (version == Version) {
    for (Level& level : m_levels) {
      level.locked = in->readBoolean() ? 1 : 0;
      level.bestTime = ap_UtilsRMS::readNonNegativeInt(in);
      level.bestScore = ap_UtilsRMS::readNonNegativeInt(in);
      readName(in, &level.scoreHolder);
      readName(in, &level.timeHolder);
      level.seen->loadState(in);
      // Leaves only the level loop. The reads below still run, but the error check after them
      // makes the result false, and the reset then discards whatever was half read.
      if (in->hasError()) break;
    }
    for (Row& row : m_rows) {
      row.score = ap_UtilsRMS::readNonNegativeInt(in);
      readName(in, &row.holder);
    }
    tutorialFlag = in->readBoolean();
    firstRunMark = in->readBoolean();
    good = !in->hasError();
  } else if (version == 45 || version == 51) {
    good = readOldRecords(in);
  }
  if (!good) reset();
  return good;
}

void ap_Statistics::loadState() {
  com_Ref<ap_RMS> slots(new ap_RMS());
  com_Ref<mid_DataInputStream> in;
  slots->loadSlot(2, in.slot());
  if (!in) return;
  // The result can be ignored here because readRecords has already restored the defaults on
  // failure.
  readRecords(in.get());
}

void ap_Statistics::saveState() {
  // Counts calls, not successes: it rises before the bytes are built or the slot is written.
  ++saves;
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(32));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  writeRecords(out.get());
  com_Ref<com_ByteArray> record;
  bytes->toByteArray(record.slot());
  com_Ref<ap_RMS> slots(new ap_RMS());
  slots->saveSlot(2, record.get());
}

void ap_Statistics::logHallOfFame() const {
  info().write("HALL OF FAME BEGIN\n");
  for (int32_t i = 0; i < HallOfFameRows; ++i) {
    info().write(i).write(" high_score_ = ").write(m_rows[i].score).write("\n");
    info().write(i).write(" playerName_ = ");
    if (m_rows[i].holder != nullptr) info().write(m_rows[i].holder->chars());
    info().write("\n");
  }
  info().write("HALL OF FAME END\n");
}

void ap_Statistics::logLevels() const {
  info().write("LEVELS HIGH SCORES BEGIN\n");
  for (int32_t i = 0; i < LevelCount; ++i) {
    const Level& level = m_levels[i];
    info().write(i).write(" level high_score_ = ").write(level.bestScore).write("\n");
    info().write(i).write(" level minTime_ = ").write(level.bestTime).write("\n");
    info().write(i).write(" level playerName_ = ");
    if (level.scoreHolder != nullptr) info().write(level.scoreHolder->chars());
    info().write("\n");
  }
  info().write("LEVELS HIGH SCORES END\n");
}

void ap_Statistics::addResult(int32_t outcome, bool timeCounts) {
  ap_APGameCanvas* c = canvas();
  if (c == nullptr) return;
  const int32_t mode = c->getGameMode();
  Level& level = m_levels[currentLevel()];
  const int32_t score = c->getMissionScore();
  int32_t time = c->getMissionTime();
  mid_String* player = const_cast<mid_String*>(c->getPlayerName());
  if (mode == 0) {
    // Wrapping sums of far-out saved values would rank a huge total last.
    const int64_t sum = static_cast<int64_t>(score) + c->getCarriedScore();
    const int32_t total = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    // The penalty goes in before the best-time comparison below, so 65000 competes as 75000. The
    // test comes first so that the addition cannot overflow.
    time = time > INT32_MAX - ScenarioTimePenalty ? INT32_MAX : time + ScenarioTimePenalty;
    if (outcome == 0 || outcome == 1) {
      // Finds the first row with a smaller score; a tie ranks below the older entry. With the
      // default table, a total of 30000 stops at row 2, moves 25000 and 10000 down one row and
      // drops 5000.
      for (int32_t i = 0; i < HallOfFameRows; ++i) {
        if (m_rows[i].score >= total) continue;
        // The shift below copies raw pointers over this row, so its reference has to be released
        // first.
        com_clear(&m_rows[HallOfFameRows - 1].holder);
        for (int32_t j = HallOfFameRows - 1; j > i; --j) m_rows[j] = m_rows[j - 1];
        // After a shift, rows i and i + 1 hold the same pointer but only one reference. Nulling
        // this one keeps com_store from releasing the name that now belongs to row i + 1.
        m_rows[i].holder = nullptr;
        com_store(&m_rows[i].holder, player);
        m_rows[i].score = total;
        break;
      }
      logHallOfFame();
    }
    if (outcome == 0) c->setCarriedScore(0);
    // The next mission's total then starts from this sum: 12000 carried plus a score of 5000 ranks
    // as 17000.
    if (outcome == 2) c->setCarriedScore(total);
  }
  // Compares the mission's own score, not the scenario total. An equal score leaves the present
  // holder in place.
  if (mode != 2 && score > level.bestScore) {
    level.bestScore = score;
    com_store(&level.scoreHolder, player);
  }
  if (timeCounts && time < level.bestTime) {
    level.bestTime = time;
    com_store(&level.timeHolder, player);
  }
  logLevels();
  // Anything that shows these figures must read them before addResult. isNewBestScore also belongs
  // before it, because afterwards the record already includes the result.
  c->setMissionScore(0);
  c->setMissionTime(0);
  saveState();
}

bool ap_Statistics::isNewBestScore(int32_t score) const { return m_levels[currentLevel()].bestScore < score; }

bool ap_Statistics::isNewBestTime(int32_t time) const { return time < m_levels[currentLevel()].bestTime; }

// The last row is the lowest, and the strict comparison matches addResult: against the default
// 5000, only 5001 or more gets in.
bool ap_Statistics::qualifiesForHallOfFame(int32_t score) const { return m_rows[HallOfFameRows - 1].score < score; }

// Hands out the level's own set, not a copy, so groups added by the receiver become part of the
// records and are written by the next save.
void ap_Statistics::getCompletedGroups(ap_HashSet** out) const { com_store(out, m_levels[currentLevel()].seen); }

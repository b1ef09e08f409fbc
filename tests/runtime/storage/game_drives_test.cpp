/*
 * Tests drives whose files are served by functions of the game instead of by the host. The global
 * game holds an in-memory file system; the storage calls reach it through the function words of a
 * table registered with addGameDrive, and the functions look up handles and paths in its maps.
 * Tests work through the ordinary file calls and then check both their results and what changed in
 * game. Each table function takes six integer words, so pointers and handles arrive as numbers and
 * are cast back.
 */
#include "runtime/storage/game_drives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/kernel/service_table.h"
#include "runtime/storage/file_api.h"
#include "storage_fixture.h"

using namespace k7r;

namespace {

// A file system of the kind a game lays in: files and folders in memory,
// reached through the 16-word table.
struct GameFiles {
  std::map<std::string, std::string> files;  // "folder/name" -> content
  // Folders without files have to be listed here. Other folders exist only as prefixes of the keys
  // in files: "levels" exists because of "levels/one.lvl".
  std::set<std::string> emptyFolders;
  struct Open {
    std::string path;
    size_t position;
  };
  // Entries are erased on close, so an empty map shows that no file handle was left open.
  std::map<uintptr_t, Open> open;
  std::map<uintptr_t, std::vector<std::string>> folders;
  // Shared by files and folders. Starting above 0 matters because an open returns 0 to report
  // failure.
  uintptr_t nextHandle = 0x100;
  std::vector<std::string> calls;
};
GameFiles game;

// The game sees the path as prepared, drive name included.
std::string local(uintptr_t path) {
  std::string text = reinterpret_cast<const char*>(path);
  size_t drive = text.find("://");
  if (drive != std::string::npos) text = text.substr(drive + 3);
  while (!text.empty() && text[0] == '/') text.erase(0, 1);
  return text;
}

uint64_t gameOpen(uintptr_t path, uintptr_t mode, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  std::string name = local(path);
  std::string how = reinterpret_cast<const char*>(mode);
  game.calls.push_back("open " + name + " " + how);
  // Only modes starting with 'r' need an existing file. The others create it through operator[],
  // and 'w' also empties it.
  if (how[0] == 'r' && game.files.count(name) == 0) return 0;
  if (how[0] == 'w') game.files[name].clear();
  uintptr_t handle = game.nextHandle++;
  // Appending starts at the current end, so a 10-byte file opens at position 10; other modes start
  // at 0.
  game.open[handle] = {name, how[0] == 'a' ? game.files[name].size() : 0};
  return handle;
}
uint64_t gameRead(uintptr_t buffer, uintptr_t, uintptr_t count, uintptr_t handle, uintptr_t, uintptr_t) {
  // at() throws for an unknown or closed handle, whereas operator[] would quietly create an empty
  // entry.
  GameFiles::Open& file = game.open.at(handle);
  const std::string& content = game.files[file.path];
  // The position is clamped to the size before subtracting, so the unsigned result cannot wrap
  // when the position lies past the end. At position 6 of the 10 bytes "hello game", a request for
  // 64 gives 4.
  size_t n = std::min<size_t>(count, content.size() - std::min(file.position, content.size()));
  std::memcpy(reinterpret_cast<void*>(buffer), content.data() + file.position, n);
  file.position += n;
  return n;
}
uint64_t gameUnused(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  ADD_FAILURE() << "word 2 is never called";
  return 0;
}
uint64_t gameSeek(uintptr_t handle, uintptr_t offset, uintptr_t whence, uintptr_t, uintptr_t, uintptr_t) {
  GameFiles::Open& file = game.open.at(handle);
  int64_t base = whence == 0   ? 0
                 : whence == 1 ? static_cast<int64_t>(file.position)
                               : static_cast<int64_t>(game.files[file.path].size());
  // The offset arrives as an unsigned word, and its low 32 bits are read as signed: 0xfffffffc
  // means -4, which from the end of a 10-byte file leads to position 6.
  int64_t target = base + static_cast<int32_t>(offset);
  // A target before the start is refused and leaves the position alone. One past the end is
  // accepted.
  if (target < 0) return 1;
  file.position = static_cast<size_t>(target);
  return 0;
}
uint64_t gameTell(uintptr_t handle, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return game.open.at(handle).position;
}
uint64_t gameClose(uintptr_t handle, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  game.open.erase(handle);
  return 0;
}
uint64_t gameFolderOpen(uintptr_t path, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  std::string folder = local(path);
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  std::vector<std::string> names;
  bool exists = folder.empty() || game.emptyFolders.count(folder) != 0;
  for (const auto& [name, content] : game.files) {
    // The slash belongs to the prefix, so that "levels" does not match a file such as "levels2/x".
    // The root has an empty prefix and matches each file.
    std::string prefix = folder.empty() ? "" : folder + "/";
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    exists = true;
    std::string rest = name.substr(prefix.size());
    // Only the next part of the path is kept: from the root, "levels/one.lvl" gives "levels". One
    // name is added per file, so a subfolder with two files appears twice.
    names.push_back(rest.substr(0, rest.find('/')));
  }
  // The root and the entries of emptyFolders open even without names; anything else needs at least
  // one file below it.
  if (!exists) return 0;
  uintptr_t handle = game.nextHandle++;
  game.folders[handle] = names;
  return handle;
}
uint64_t gameFolderNext(uintptr_t folder, uintptr_t buffer, uintptr_t size, uintptr_t, uintptr_t, uintptr_t) {
  std::vector<std::string>& names = game.folders.at(folder);
  if (names.empty()) return 1;
  // snprintf cuts a name longer than size - 1 and still terminates it.
  std::snprintf(reinterpret_cast<char*>(buffer), size, "%s", names.front().c_str());
  names.erase(names.begin());
  return 0;
}
uint64_t gameFolderClose(uintptr_t folder, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  game.folders.erase(folder);
  return 0;
}
uint64_t gameWrite(uintptr_t buffer, uintptr_t, uintptr_t count, uintptr_t handle, uintptr_t, uintptr_t) {
  GameFiles::Open& file = game.open.at(handle);
  std::string& content = game.files[file.path];
  // The content only ever grows here: writing 5 bytes at the start of a 10-byte file keeps the
  // last 5. A write past the end fills the gap with zero bytes.
  content.resize(std::max(content.size(), file.position + count));
  std::memcpy(content.data() + file.position, reinterpret_cast<const void*>(buffer), count);
  file.position += count;
  return count;
}
uint64_t gameRemove(uintptr_t path, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // erase returns the number of keys removed, so an unknown path gives 1, the failure value.
  return game.files.erase(local(path)) == 1 ? 0 : 1;
}

uintptr_t w(GameFunction function) { return reinterpret_cast<uintptr_t>(function); }

GameDriveTable readOnlyTable() {
  // The position in this list decides which operation a word serves. Words 9 to 15 are left out
  // and so become 0; without a write function in word 9 the drive is read-only.
  return GameDriveTable{{w(gameOpen), w(gameRead), w(gameUnused), w(gameSeek), w(gameTell), w(gameClose),
                         w(gameFolderOpen), w(gameFolderNext), w(gameFolderClose)}};
}
GameDriveTable writableTable() {
  GameDriveTable table = readOnlyTable();
  table.words[9] = w(gameWrite);
  table.words[10] = w(gameRemove);
  return table;
}

class GameDrivesTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // game is global, so it is replaced before each test; files and handles of the previous test
    // would otherwise remain.
    game = GameFiles{};
    game.files["game.txt"] = "hello game";
    game.files["levels/one.lvl"] = "L1";
    game.emptyFolders.insert("empty");
    mountRomAndRam();
    writeHostFile(romRoot_ + "/host.txt", "from rom");
  }
  static std::string readAll(const char* path) {
    FileHandle file = openFile(path, "rb");
    if (file == 0) return "<none>";
    char buffer[64];
    int32_t got = readFileData(buffer, 1, sizeof buffer, file);
    closeFile(file);
    return std::string(buffer, static_cast<size_t>(std::max(got, 0)));
  }
  static std::vector<std::string> list(const char* path) {
    std::vector<std::string> names;
    FileList* listing = openFileList(path);
    // Unlike readAll, a failed open looks the same as an empty folder here.
    if (listing == nullptr) return names;
    char name[256];
    while (nextFileListEntry(listing, name, sizeof name) == 0) names.push_back(name);
    closeFileList(listing);
    return names;
  }
};

TEST_F(GameDrivesTest, FilesAreOpenedThroughTheGameTable) {
  GameDriveTable table = readOnlyTable();
  ASSERT_EQ(addGameDrive(&table), 0);
  EXPECT_EQ(readAll("game.txt"), "hello game");
  EXPECT_EQ(readAll("rom://levels/one.lvl"), "L1");
  // Paths the game does not know fall through to the other drives.
  EXPECT_EQ(readAll("host.txt"), "from rom");
  EXPECT_EQ(getFileSizeByPath("game.txt"), 10);
  FileHandle file = openFile("game.txt", "rb");
  ASSERT_NE(file, 0);
  // Position 6 is just behind "hello ", and tail is zeroed beforehand, so the four bytes read form
  // a terminated string.
  EXPECT_EQ(seekFile(file, 6, 0), 0);
  EXPECT_EQ(tellFile(file), 6);
  char tail[8] = {};
  EXPECT_EQ(readFileData(tail, 1, 4, file), 4);
  EXPECT_STREQ(tail, "game");
  EXPECT_EQ(closeFile(file), 0);
  EXPECT_TRUE(game.open.empty()) << "every game handle closed again";
  // Host-only opens skip the game's drives.
  EXPECT_EQ(openFile("game.txt", "rbU"), 0);
}

TEST_F(GameDrivesTest, ListingsMergeTheGameFolders) {
  GameDriveTable table = readOnlyTable();
  ASSERT_EQ(addGameDrive(&table), 0);
  std::vector<std::string> names = list("rom://");
  // Only presence is checked, not order: host.txt comes from the host folder, the other two names
  // from the game.
  EXPECT_NE(std::find(names.begin(), names.end(), "host.txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "game.txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "levels"), names.end());
}

TEST_F(GameDrivesTest, ReadOnlyTableRefusesWritingOpens) {
  GameDriveTable table = readOnlyTable();
  ASSERT_EQ(addGameDrive(&table), 0);
  // The file exists, so the refusal comes from the read-only table and not from a failed lookup.
  // The content check below shows that nothing was written.
  EXPECT_EQ(openFile("rom://game.txt", "r+b"), 0);
  EXPECT_EQ(takeError(), 1003);
  EXPECT_EQ(game.files["game.txt"], "hello game");
}

TEST_F(GameDrivesTest, WritableTableTakesWritesAndRemovals) {
  GameDriveTable table = writableTable();
  ASSERT_EQ(addGameDrive(&table), 0);
  FileHandle file = openFile("rom://game.txt", "r+b");
  ASSERT_NE(file, 0);
  // "r+b" starts at position 0 without emptying the file, so the first five bytes are replaced and
  // " game" stays.
  EXPECT_EQ(writeFileData("HELLO", 1, 5, file), 5);
  EXPECT_EQ(closeFile(file), 0);
  EXPECT_EQ(game.files["game.txt"], "HELLO game");
  EXPECT_EQ(deleteFile("rom://game.txt"), 0);
  EXPECT_EQ(game.files.count("game.txt"), 0u);
}

TEST_F(GameDrivesTest, EmptyFolderIsNoFolder) {
  GameDriveTable table = readOnlyTable();
  ASSERT_EQ(addGameDrive(&table), 0);
  EXPECT_EQ(queryPathDrive("rom://levels", 1), 1);
  // gameFolderOpen does return a handle for "empty", but there is no name to list, and such a
  // folder is not reported as one.
  EXPECT_NE(queryPathDrive("rom://empty", 1), 1);
}

TEST_F(GameDrivesTest, SlotsAndTablesAreChecked) {
  GameDriveTable tables[5];
  for (int i = 0; i < 5; ++i) {
    tables[i] = readOnlyTable();
    tables[i].words[15] = static_cast<uintptr_t>(i);  // told apart by an unused word
  }
  for (int i = 0; i < 4; ++i) ASSERT_EQ(addGameDrive(&tables[i]), 0) << i;
  // Four game drives can be registered; the fifth is refused with code 2.
  EXPECT_EQ(addGameDrive(&tables[4]), 1);
  EXPECT_EQ(takeError(), 2);

  GameDriveTable missing = readOnlyTable();
  missing.words[8] = 0;
  // Drives are matched by the content of their table, word 15 included, though the function words
  // are all alike.
  EXPECT_EQ(removeGameDrive(&tables[4]), 1);  // differs in word 15 from every drive
  EXPECT_EQ(takeError(), 4);
  EXPECT_EQ(removeGameDrive(nullptr), 1);
  EXPECT_EQ(takeError(), 1);
  // All slots are freed before the incomplete table is tried, so that its refusal with code 1
  // cannot be confused with code 2 for full slots.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(removeGameDrive(&tables[i]), 0) << i;
  EXPECT_EQ(addGameDrive(&missing), 1);
  EXPECT_EQ(takeError(), 1);
  EXPECT_EQ(readAll("game.txt"), "<none>");
}

TEST_F(GameDrivesTest, RemovalClosesFilesOpenOnTheDrive) {
  GameDriveTable table = readOnlyTable();
  ASSERT_EQ(addGameDrive(&table), 0);
  FileHandle file = openFile("game.txt", "rb");
  ASSERT_NE(file, 0);
  // The file is still open here. Removing the drive must call gameClose for it, which empties
  // game.open.
  ASSERT_EQ(removeGameDrive(&table), 0);
  EXPECT_TRUE(game.open.empty());
  char byte;
  // The old handle now reads nothing. If the read still reached gameRead, at() would throw for the
  // erased handle.
  EXPECT_EQ(readFileData(&byte, 1, 1, file), 0);
}

}  // namespace

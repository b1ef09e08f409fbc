/* A test game that lays a file system of its own into the runtime: a
 * read-only table of in-memory files, reached through the runtime's file
 * entries, merged into listings, refusing writing opens, and four such
 * drives at most. Each step reports its result in the log. */
#include "game_text.h"
#include "k7r_game.h"

/* The buffer isn't checked: prefix, space, longest number and terminator take 20 of the 128 bytes,
   so a label may have at most 108 characters. */
static void say(const char* what, int32_t value) {
  char line[128];
  char* end = appendText(line, "drive: ");
  end = appendText(end, what);
  end = appendText(end, " ");
  appendNumber(end, value);
  writeDebugLine(line);
}

static int sameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  /* Equal only if both texts ended together: "game" against "game.txt" stops at a zero and a '.',
     giving 0. */
  return *a == *b;
}

static uint32_t textLength(const char* text) {
  uint32_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

/* The path as the game's own: drive name and leading slashes dropped. */
static const char* localPath(const char* path) {
  for (const char* at = path; at[0] != '\0'; ++at) {
    if (at[0] == ':' && at[1] == '/' && at[2] == '/') {
      path = at + 3;
      break;
    }
  }
  while (*path == '/') ++path;
  return path;
}

/* Names are stored in the form localPath returns; fileContents must keep the same order, as one
   index serves both. */
static const char* const fileNames[] = {"game.txt", "levels/one.lvl"};
static const char* const fileContents[] = {"hello game", "L1"};
enum { kFiles = 2, kHandles = 4 };

static struct {
  int file; /* index + 1; 0: free */
  uint32_t position;
} handles[kHandles];
static struct {
  int open;
  int next;
} rootFolder;
static int32_t opens;
static int32_t folderOpens;

static int gameOpen(const char* path, const char* mode) {
  /* Counted before any refusal, so the count shows that the entry was reached, not that an open
     succeeded. */
  ++opens;
  /* "rb" passes; "r+b" is refused by its second character, "wb" by its first. */
  if (mode[0] != 'r' || mode[1] == '+') return 0;
  const char* name = localPath(path);
  for (int file = 0; file < kFiles; ++file) {
    if (!sameText(name, fileNames[file])) continue;
    for (int handle = 0; handle < kHandles; ++handle) {
      if (handles[handle].file != 0) continue;
      handles[handle].file = file + 1;
      handles[handle].position = 0;
      /* Handles run from 1 to 4 so that 0 can mean failure; the other functions subtract 1 to find
         the slot. */
      return handle + 1;
    }
  }
  /* Reached for an unknown name and also when all four slots are taken. */
  return 0;
}

static uint32_t gameRead(void* buffer, uint32_t size, uint32_t count, int handle) {
  const char* content = fileContents[handles[handle - 1].file - 1];
  uint32_t length = textLength(content);
  uint32_t at = handles[handle - 1].position;
  uint32_t n = count * size;
  /* For "hello game" a first request of 63 bytes is cut to 10, and the next read returns 0. */
  if (n > length - at) n = length - at;
  memcpy(buffer, content + at, n);
  handles[handle - 1].position = at + n;
  return n;
}

static int gameUnused(void) { return 0; }

static int gameSeek(int handle, int32_t offset, int whence) {
  int32_t base = whence == 0   ? 0
                 : whence == 1 ? (int32_t)handles[handle - 1].position
                               : (int32_t)textLength(fileContents[handles[handle - 1].file - 1]);
  /* A target before the start returns 1 and leaves the position as it was. */
  if (base + offset < 0) return 1;
  handles[handle - 1].position = (uint32_t)(base + offset);
  return 0;
}

static int32_t gameTell(int handle) { return (int32_t)handles[handle - 1].position; }

static int gameClose(int handle) {
  /* This alone frees the slot; gameOpen resets the position when it takes the slot again. */
  handles[handle - 1].file = 0;
  return 0;
}

/* Only the root folder is listed: "game.txt" and "levels". */
static int gameFolderOpen(const char* path) {
  ++folderOpens;
  /* There is one shared cursor, so a second listing is refused until the first is closed. */
  if (localPath(path)[0] != '\0' || rootFolder.open) return 0;
  rootFolder.open = 1;
  rootFolder.next = 0;
  return 1;
}

static int gameFolderNext(int folder, char* buffer, uint32_t size) {
  static const char* const names[] = {"game.txt", "levels"};
  /* 9 bytes hold "game.txt" with its terminator, the longer of the two names. The end of the list
     and a short buffer both return 1. */
  if (folder != 1 || rootFolder.next >= 2 || size < 9) return 1;
  const char* name = names[rootFolder.next++];
  memcpy(buffer, name, textLength(name) + 1);
  return 0;
}

static int gameFolderClose(int folder) {
  if (folder == 1) rootFolder.open = 0;
  return 0;
}

static void fillTable(GameDriveTable* table, uintptr_t tag) {
  /* Clears the words not set below, so that tables differ in their tag alone. */
  memset(table, 0, sizeof *table);
  table->words[0] = (uintptr_t)gameOpen;
  table->words[1] = (uintptr_t)gameRead;
  table->words[2] = (uintptr_t)gameUnused;
  table->words[3] = (uintptr_t)gameSeek;
  table->words[4] = (uintptr_t)gameTell;
  table->words[5] = (uintptr_t)gameClose;
  table->words[6] = (uintptr_t)gameFolderOpen;
  table->words[7] = (uintptr_t)gameFolderNext;
  table->words[8] = (uintptr_t)gameFolderClose;
  table->words[15] = tag; /* tells the tables apart, as removal compares all 64 bytes */
}

static GameDriveTable tables[5];

int k7rGameEntry(int argument) {
  (void)argument;
  fillTable(&tables[0], 0);
  say("add", addGameDrive(&tables[0]));

  char buffer[64];
  int32_t file = openFile("game.txt", "rb");
  say("opened", file != 0);
  int32_t got = readFileData(buffer, 1, sizeof buffer - 1, file);
  /* Reading at most 63 bytes leaves room for this zero; a failed or empty read gives an empty
     text. */
  buffer[got > 0 ? got : 0] = '\0';
  say("read", got);
  say("content matches", sameText(buffer, "hello game"));
  say("close", closeFile(file));
  say("game opens seen", opens > 0);
  /* Slots are taken lowest first, so a file left open would show in these two. */
  say("handles left open", handles[0].file != 0 || handles[1].file != 0);
  /* A file the game does not have falls through to the data folder. */
  file = openFile("host.txt", "rb");
  got = readFileData(buffer, 1, sizeof buffer - 1, file);
  buffer[got > 0 ? got : 0] = '\0';
  say("host file matches", sameText(buffer, "from the host"));
  closeFile(file);

  int seen = 0;
  struct FileList* listing = openFileList("ram://");
  say("listing", listing != 0);
  char name[256];
  /* One bit per name: 7 means that the game's two entries and the host's file came in one listing. */
  while (listing != 0 && nextFileListEntry(listing, name, sizeof name) == 0) {
    if (sameText(name, "game.txt")) seen |= 1;
    if (sameText(name, "levels")) seen |= 2;
    if (sameText(name, "host.txt")) seen |= 4;
  }
  if (listing != 0) closeFileList(listing);
  say("listed", seen);
  say("folder opens seen", folderOpens > 0);

  /* The name exists in the game's table, so it is the mode that makes gameOpen refuse. */
  say("writing open", openFile("rom://game.txt", "r+b"));
  say("writing open error", takeFileError());

  for (int i = 1; i < 5; ++i) fillTable(&tables[i], (uintptr_t)i);
  for (int i = 1; i < 4; ++i) say("add more", addGameDrive(&tables[i]));
  /* Table 0 and the three just added make four, so this one is over the limit. */
  say("fifth drive", addGameDrive(&tables[4]));
  say("fifth drive error", takeFileError());
  /* tables[4] holds the same functions as the added tables and differs only in its tag, 4. */
  say("remove unknown", removeGameDrive(&tables[4]));
  say("remove unknown error", takeFileError());
  for (int i = 0; i < 4; ++i) say("remove", removeGameDrive(&tables[i]));
  say("after removal", openFile("game.txt", "rb"));
  exitWithCode(7);
  return 0;
}

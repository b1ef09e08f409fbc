// Loading an 8 MiB game image with 200000 absolute relocations and 20000
// imports, stored and LZMA-compressed. Each side reads the same file,
// places the image, zeroes its bss, applies the same relocations, binds the
// same ARM-branch and pointer imports to the same runtime entries and frees
// it: the engine as the runtime loads a game (the file through the host's
// drive and decompression stream in 32 KiB chunks with a yield after each,
// its name index built per load), the peer as a hand-written loader of this
// format would (the stored file's header and tables with one read each, the
// image's bytes straight into place in pieces, each patched as it arrives;
// the compressed one through the system's liblzma, the decoder a program on
// this machine would use, decoded straight into place the same way; a hash
// map of the runtime's names built per load). Before a peer is timed it
// loads the file for a run at the address of an image the runtime loaded,
// and the benchmark stops unless the bytes it leaves equal the runtime's,
// stubs and bss included. The work only one side does: the runtime's
// dynamic thunk space after the stubs, which is the runtime's own and no
// part of the file. A pair "AgainstReadAndCopy" keeps, for information, the
// engine's load against a placing of the file with nothing linked: one read
// of the stored file into a buffer and one copy into place.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/host/host_services.h"
#include "runtime/host/loader.h"
#include "runtime/kernel/api_table.h"
#include "runtime/kernel/game_image.h"
#include "runtime/kernel/service_table.h"

using namespace k7r;

namespace {

constexpr uint32_t kImageBytes = 8u << 20;
constexpr uint32_t kAbsoluteCount = 200000;
constexpr uint32_t kImportCount = 20000;
constexpr uint32_t kLinkBase = 0x10000;

// The set-up stops the program when it cannot make what every benchmark
// needs; it says first what failed and why, since a bare abort in a log of
// many runs explains nothing.
[[noreturn]] void stopBecause(const std::string& what, const char* why) {
  std::fprintf(stderr, "image_load_bench: %s: %s\n", what.c_str(), why);
  std::abort();
}

// Takes no string to build, so that errno is still the failed call's.
[[noreturn]] void stopOnSystemError(const char* doing, const char* what) {
  const int error = errno;
  std::fprintf(stderr, "image_load_bench: %s %s: %s\n", doing, what, std::strerror(error));
  std::abort();
}

[[noreturn]] void stopOnLzmaError(const char* what, lzma_ret result) {
  stopBecause(what, ("liblzma result " + std::to_string(static_cast<int>(result))).c_str());
}

// The runtime's reports (what it would show in its error dialog) since the
// step that runs began. They are kept, not shown: a good run prints nothing
// of them, and a failed step prints them as its reason. Runtime threads may
// report too, hence the lock.
std::mutex runtimeReportsLock;
std::string runtimeReports;

int keepRuntimeReport(const char* text) {
  const std::lock_guard<std::mutex> lock(runtimeReportsLock);
  runtimeReports += text != nullptr ? text : "(a report without text)";
  runtimeReports += '\n';
  return 0;  // the dialog's "continue", as an unattended run answers
}

std::string takeRuntimeReports() {
  std::string reports;
  {
    const std::lock_guard<std::mutex> lock(runtimeReportsLock);
    reports.swap(runtimeReports);
  }
  return reports.empty() ? std::string("(the runtime reported nothing)\n") : reports;
}

void forgetRuntimeReports() {
  const std::lock_guard<std::mutex> lock(runtimeReportsLock);
  runtimeReports.clear();
}

[[noreturn]] void stopOnRuntimeFailure(const std::string& what) {
  std::fprintf(stderr, "image_load_bench: %s failed; the runtime reported:\n%s", what.c_str(),
               takeRuntimeReports().c_str());
  std::abort();
}

// A failed load inside a benchmark skips it with the runtime's reason. The
// text outlives the call: the library reports it later.
std::string loadFailureText;
const char* loadFailure() {
  loadFailureText = "load failed: " + takeRuntimeReports();
  if (loadFailureText.back() == '\n') loadFailureText.pop_back();
  return loadFailureText.c_str();
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// An image like a packed game: code-like random words, absolute words at
// distinct word offsets pointing into the image, and pointer and ARM branch
// imports of runtime entries. The words to patch are spread over the whole
// image, but each section lists them in address order, as k7rpack writes
// them: it copies the linker's relocations, which a linker emits section by
// section in address order.
std::vector<uint8_t> makeImage() {
  std::mt19937 random(29);
  std::vector<uint8_t> bytes(kImageBytes);
  for (uint32_t i = 0; i < kImageBytes; i += 4) {
    const uint32_t word = random() & 0x0FFFFFFF;  // compressible like code, not trivially
    std::memcpy(bytes.data() + i, &word, 4);
  }
  std::vector<uint32_t> slots(kImageBytes / 4);
  for (uint32_t i = 0; i < slots.size(); ++i) slots[i] = i * 4;
  std::shuffle(slots.begin(), slots.end(), random);
  // Absolute words first, then the ARM branch and the pointer imports: each
  // group sorted, as the packer lists it.
  std::sort(slots.begin(), slots.begin() + kAbsoluteCount);
  std::sort(slots.begin() + kAbsoluteCount, slots.begin() + kAbsoluteCount + kImportCount / 2);
  std::sort(slots.begin() + kAbsoluteCount + kImportCount / 2, slots.begin() + kAbsoluteCount + kImportCount);
  std::vector<uint8_t> area;
  // Names: the runtime entries 266..515 but the reserved ones.
  std::vector<std::string> names;
  for (int32_t i = 266; i < kApiEntryCount; ++i) {
    if (i < 408 || i > 411) names.emplace_back(kApiEntryNames[i]);
  }
  std::vector<uint8_t> body;
  put16(body, static_cast<uint16_t>(names.size()));
  for (const std::string& name : names) {
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
  }
  put32(area, 0);
  put32(area, static_cast<uint32_t>(body.size() + 8));
  area.insert(area.end(), body.begin(), body.end());
  body.clear();
  put32(body, kAbsoluteCount);
  for (uint32_t i = 0; i < kAbsoluteCount; ++i) {
    const uint32_t offset = slots[i];
    const uint32_t target = kLinkBase + (random() % kImageBytes & ~3u);
    std::memcpy(bytes.data() + offset, &target, 4);
    put32(body, offset);
  }
  put32(area, 1);
  put32(area, static_cast<uint32_t>(body.size() + 8));
  area.insert(area.end(), body.begin(), body.end());
  for (uint32_t type : {2u, 4u}) {
    body.clear();
    put32(body, kImportCount / 2);
    for (uint32_t i = 0; i < kImportCount / 2; ++i) {
      const uint32_t offset = slots[kAbsoluteCount + (type == 2 ? 0 : kImportCount / 2) + i];
      if (type == 2) {
        const uint32_t bl = 0xEB000000;
        std::memcpy(bytes.data() + offset, &bl, 4);
      }
      put16(body, static_cast<uint16_t>(offset >> 16));
      put16(body, static_cast<uint16_t>(offset & 0xFFFF));
      put16(body, static_cast<uint16_t>(random() % names.size()));
    }
    put32(area, type);
    put32(area, static_cast<uint32_t>(body.size() + 8));
    area.insert(area.end(), body.begin(), body.end());
  }
  std::vector<uint8_t> file;
  put32(file, kGameImageSignature);
  put32(file, 0x042400);
  put32(file, 0x000C0000);  // architecture ARM7
  put32(file, 0);
  put32(file, static_cast<uint32_t>(area.size()));
  put32(file, 0);
  put32(file, kImageBytes);
  put32(file, kImageBytes + 65536);
  put32(file, 0);
  put32(file, 0);
  put32(file, 0);
  put32(file, 64 + 8);
  put32(file, 0);
  put32(file, kLinkBase);
  put32(file, 0);
  put32(file, 0);
  put32(file, 8);
  put32(file, 0);
  file.insert(file.end(), area.begin(), area.end());
  file.insert(file.end(), bytes.begin(), bytes.end());
  return file;
}

std::vector<uint8_t> compressLzma(const std::vector<uint8_t>& input) {
  lzma_options_lzma settings;
  if (lzma_lzma_preset(&settings, 6)) stopBecause("compressing the image", "liblzma has no preset 6");
  settings.dict_size = 8u << 20;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (const lzma_ret result = lzma_alone_encoder(&stream, &settings); result != LZMA_OK) {
    stopOnLzmaError("starting the LZMA encoder", result);
  }
  std::vector<uint8_t> out(input.size() + input.size() / 2 + 4096);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK) result = lzma_code(&stream, LZMA_FINISH);
  // Anything but the stream's end is a cut stream, which the engine's load
  // would time as a failed read.
  if (result != LZMA_STREAM_END) stopOnLzmaError("compressing the image", result);
  out.resize(stream.total_out);
  lzma_end(&stream);
  const uint64_t size = input.size();
  for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

// The data folder of the benchmark's runtime: the two image files and the
// configuration, in a folder of this process's own, removed at exit and
// when a signal ends the process (a timeout's SIGTERM, a user's Ctrl-C, the
// set-up's abort), which runs no exit handler. The paths are made before
// the handler may run: it may call only async-signal-safe functions (here
// unlink and rmdir), so it builds no string and frees nothing.
enum DataFile : size_t { kRawFile, kLzmaFile, kConfigFile };
constexpr const char* kDataFileNames[] = {"raw.k7r", "lzma.k7r", "k7r.icf"};
constexpr size_t kDataFileCount = sizeof kDataFileNames / sizeof kDataFileNames[0];
char dataFolderPath[32];
char dataFilePaths[kDataFileCount][48];
// Set once the paths are complete; the handler may run on any thread.
std::atomic<bool> dataFolderMade{false};
// A compressed image being written to the cache under this process's own
// name, until it is renamed or removed.
char partialCachePath[256];
std::atomic<bool> partialCacheOpen{false};

// Async-signal-safe. Every file the benchmark writes in the data folder is
// removed by name; a folder something else wrote in stays, and is named at
// exit.
void removeDataFiles() {
  if (partialCacheOpen.load(std::memory_order_acquire)) unlink(partialCachePath);
  if (!dataFolderMade.load(std::memory_order_acquire)) return;
  for (const char* path : dataFilePaths) unlink(path);
  rmdir(dataFolderPath);
}

void removeDataFolder() {
  removeDataFiles();
  struct stat info {};
  if (dataFolderMade && stat(dataFolderPath, &info) == 0) {
    std::fprintf(stderr, "image_load_bench: the data folder %s is left behind: something else wrote in it\n",
                 dataFolderPath);
  }
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGABRT};

void removeDataFilesAndEnd(int number) {
  removeDataFiles();
  // The handler was reset on entry: once it returns, the signal raised
  // again ends the process as it would have without the handler (a core
  // dump for SIGABRT, the signal's status for the parent).
  raise(number);
}

// A signal the process was started with ignored stays ignored.
void removeDataFilesOnEndingSignals() {
  struct sigaction action {};
  action.sa_handler = removeDataFilesAndEnd;
  sigemptyset(&action.sa_mask);
  for (int number : kEndingSignals) sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESETHAND;
  for (int number : kEndingSignals) {
    struct sigaction before {};
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

// Only the files the signal handler knows by name: it removes no other.
std::string writeFile(const std::vector<uint8_t>& bytes, DataFile which) {
  const std::string path = dataFilePaths[which];
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) stopOnSystemError("creating", path.c_str());
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) stopOnSystemError("writing", path.c_str());
  // A write the disk refused shows only at the close: a short image would
  // time a failed load instead of a load.
  if (std::fclose(file) != 0) stopOnSystemError("writing", path.c_str());
  return path;
}

// The whole of an LZMA file decoded by liblzma, or nothing when it is not
// a complete stream of the 13-byte-header format.
std::vector<uint8_t> decodeLzma(const std::vector<uint8_t>& file, size_t expected) {
  std::vector<uint8_t> out(expected);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (const lzma_ret result = lzma_alone_decoder(&stream, UINT64_MAX); result != LZMA_OK) {
    stopOnLzmaError("starting the LZMA decoder", result);
  }
  stream.next_in = file.data();
  stream.avail_in = file.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK) result = lzma_code(&stream, LZMA_FINISH);
  const bool whole = result == LZMA_STREAM_END && stream.total_out == expected && stream.avail_in == 0;
  lzma_end(&stream);
  if (!whole) out.clear();
  return out;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

// The compressed image. The encoder takes seconds over the 8 MiB, many
// times the decoding it is made for, and scripts/bench.sh runs every
// benchmark as a process of its own, so the result is kept between
// processes in a folder of the user's, named by the FNV-1a hash of the
// image it holds. A kept file is used only when liblzma decodes it back to
// this image byte for byte (so a stale or damaged one is made again), and
// a new one is written under a name of this process's and then renamed,
// so that runs at the same time never read a half-written file.
std::vector<uint8_t> compressedImage(const std::vector<uint8_t>& image) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t byte : image) hash = (hash ^ byte) * 1099511628211ull;
  const std::string folder = "/tmp/k7rbench-cache-" + std::to_string(getuid());
  char name[64];
  std::snprintf(name, sizeof name, "/image-%016llx.lzma", static_cast<unsigned long long>(hash));
  const std::string path = folder + name;
  std::vector<uint8_t> kept = readWholeFile(path);
  if (!kept.empty() && decodeLzma(kept, image.size()) == image) return kept;
  std::vector<uint8_t> made = compressLzma(image);
  mkdir(folder.c_str(), 0700);
  const std::string partial = path + "." + std::to_string(getpid());
  if (partial.size() >= sizeof partialCachePath) return made;  // a name the signal handler could not remove
  std::memcpy(partialCachePath, partial.c_str(), partial.size() + 1);
  partialCacheOpen.store(true, std::memory_order_release);
  FILE* file = std::fopen(partial.c_str(), "wb");
  if (file != nullptr) {
    const bool written = std::fwrite(made.data(), 1, made.size(), file) == made.size();
    if (std::fclose(file) == 0 && written) std::rename(partial.c_str(), path.c_str());
    std::remove(partial.c_str());
  }
  partialCacheOpen.store(false, std::memory_order_release);
  return made;
}

struct Files {
  std::string raw;
  std::string lzma;
  size_t rawSize;
};

const Files& files() {
  static const Files made = [] {
    // A signal between the folder's creation and the handler's start would
    // leave the folder: the ending signals wait until the handler is in
    // place.
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (int number : kEndingSignals) sigaddset(&ending, number);
    sigprocmask(SIG_BLOCK, &ending, &before);
    char pattern[] = "/tmp/k7rbench-XXXXXX";
    static_assert(sizeof pattern <= sizeof dataFolderPath);
    if (mkdtemp(pattern) == nullptr) stopOnSystemError("creating the folder", pattern);
    std::memcpy(dataFolderPath, pattern, sizeof pattern);
    for (size_t i = 0; i < kDataFileCount; ++i) {
      std::snprintf(dataFilePaths[i], sizeof dataFilePaths[i], "%s/%s", pattern, kDataFileNames[i]);
    }
    dataFolderMade.store(true, std::memory_order_release);
    std::atexit(removeDataFolder);
    removeDataFilesOnEndingSignals();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    const std::vector<uint8_t> image = makeImage();
    Files f;
    f.raw = writeFile(image, kRawFile);
    f.lzma = writeFile(compressedImage(image), kLzmaFile);
    f.rawSize = image.size();
    // The images say ARM7, as the device does: the load warns of nothing.
    const std::string icf = "[k7r]\n";
    writeFile(std::vector<uint8_t>(icf.begin(), icf.end()), kConfigFile);
    return f;
  }();
  return made;
}

// The runtime as the host starts it for its first image: the host's
// services, the loader, every subsystem the start brings up (the file
// layer with its drives, the compression streams, the device part whose
// yield runs after every chunk), the configuration read from the data
// folder and the function table. Reports are kept for a failure to name
// (keepRuntimeReport), not shown.
void setUpRuntime() {
  files();  // made once, outside every timed loop
  static bool done = false;
  if (done) return;
  done = true;
  HostServices services = quendaryServices();
  services.dispatchDebugEvent = keepRuntimeReport;
  // It names a missing service itself.
  if (startHostServices(services, stderr) != 0) stopBecause("starting the host services", "the table was refused");
  overrideExecutablePath((std::string(dataFolderPath) + "/quendary").c_str());
  prepareLoader();
  if (startApplication() != 0)
    stopOnRuntimeFailure(std::string("starting the runtime with the data folder ") + dataFolderPath);
  // What a good start reported is no reason for a later failure.
  forgetRuntimeReports();
}

// One read(2) per chunk, as the host's drive reads a file.
int32_t readFromDescriptor(void* buffer, int32_t size, void* context) {
  const int descriptor = *static_cast<int*>(context);
  int32_t done = 0;
  while (done < size) {
    const ssize_t got = read(descriptor, static_cast<uint8_t*>(buffer) + done, static_cast<size_t>(size - done));
    if (got <= 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

// ---- The peer loader ------------------------------------------------------
// What a program would write to load this file format by hand, in its
// fastest form: the header and the tables each taken from the file with one
// read, the image's bytes read straight into the block they run in, in
// pieces whose records are patched while the piece is in the cache (as the
// runtime patches its chunks), the bss zeroed, every absolute relocation
// applied and every import bound, against the runtime's entries. Those are
// a block of call stubs, one per runtime function (the function's and its
// thunk's addresses), which the runtime places after each image and every
// import calls or points at. A stub holds only absolute addresses, so the
// same bytes serve every image: they are taken once from an image the
// runtime loaded, and copied into place at every load.
struct PeerRuntime {
  std::vector<uint8_t> stubs;
  uint32_t stubBytes = 0;  // one entry's
};
PeerRuntime peerRuntime;

// A placed image of the peer: the code and its bss, then the stubs on an
// 8-byte boundary, in one block of the C library's heap.
struct PeerImage {
  uint8_t* block = nullptr;
  uint32_t stubOffset = 0;
  uint32_t blockBytes = 0;
};

struct PeerHeader {
  uint32_t tablesOffset;  // past the header area and the embedded configuration: the section area
  uint32_t areaBytes;
  uint32_t fileBytes;
  uint32_t memoryBytes;
  uint32_t linkBase;
};

bool parsePeerHeader(const uint8_t* header, PeerHeader& fields) {
  uint32_t word[16];
  std::memcpy(word, header, sizeof word);
  fields.areaBytes = word[4];
  fields.fileBytes = word[6];
  fields.memoryBytes = word[7];
  fields.tablesOffset = word[11] + word[12];
  fields.linkBase = word[13];
  return word[0] == kGameImageSignature && word[11] >= 64 && word[11] <= (1u << 20) && word[12] <= (1u << 20) &&
         fields.fileBytes <= fields.memoryBytes && fields.memoryBytes >= 4 && fields.memoryBytes <= (64u << 20) &&
         fields.areaBytes <= (64u << 20);
}

// The peer loads images of one block: the header area past the fixed 64
// bytes names no code size of a split image.
bool isOneBlock(const uint8_t* extension, uint32_t bytes) {
  if (bytes < 8) return true;
  uint32_t length;
  uint32_t codeSize;
  std::memcpy(&length, extension, 4);
  std::memcpy(&codeSize, extension + 4, 4);
  return length <= 4 || codeSize == 0;
}

// A block the caller set in image (of image.blockBytes, from malloc) is
// used when it is large enough, and becomes the image's.
bool allocatePeerBlock(const PeerHeader& fields, PeerImage& image) {
  image.stubOffset = (fields.memoryBytes + 7) & ~7u;
  const uint32_t bytes = image.stubOffset + static_cast<uint32_t>(peerRuntime.stubs.size());
  if (image.block == nullptr) {
    image.block = static_cast<uint8_t*>(std::malloc(bytes));
  } else if (image.blockBytes < bytes) {
    return false;
  }
  image.blockBytes = bytes;
  return image.block != nullptr;
}

// One patching section of the area: its records, and for an import
// section the stub address of each name of the names section in force.
struct PeerSection {
  uint32_t type = 0;
  const uint8_t* records = nullptr;
  uint32_t count = 0;
  std::vector<uint32_t> nameStubs;
  uint32_t applied = 0;
};

struct PeerLink {
  std::vector<PeerSection> sections;
  uint32_t delta = 0;
  uint32_t runAddress = 0;
  uint32_t lastWord = 0;
  // Every section lists its words in address order, so that a record is
  // patched as soon as its word has arrived and no record of a later
  // section can reach a word before one of an earlier section does.
  bool inAddressOrder = true;
};

bool isInAddressOrder(const PeerSection& section) {
  uint32_t previous = 0;
  for (uint32_t i = 0; i < section.count; ++i) {
    uint32_t offset;
    if (section.type == kSectionAbsoluteRelocations) {
      std::memcpy(&offset, section.records + i * 4, 4);
    } else {
      uint16_t half[2];
      std::memcpy(half, section.records + i * 6, 4);
      offset = static_cast<uint32_t>(half[0]) << 16 | half[1];
    }
    if (offset < previous) return false;
    previous = offset;
  }
  return true;
}

// Walks the section area once, before any of the image's bytes are read:
// every name resolved against a hash map of the runtime's names built for
// this load, every section's record count checked against its size.
bool planPeerLink(const PeerHeader& fields, const uint8_t* area, const PeerImage& image, uint32_t runAddress,
                  PeerLink& link) {
  std::unordered_map<std::string_view, uint32_t> entries;
  entries.reserve(kApiEntryCount);
  for (int32_t i = 0; i < kApiEntryCount; ++i) entries.emplace(kApiEntryNames[i], static_cast<uint32_t>(i));
  link.delta = runAddress - fields.linkBase;
  link.runAddress = runAddress;
  link.lastWord = fields.memoryBytes - 4;
  std::vector<uint32_t> nameStubs;
  for (uint32_t at = 0; at < fields.areaBytes;) {
    uint32_t head[2];
    if (fields.areaBytes - at < 8) return false;
    std::memcpy(head, area + at, 8);
    if (head[1] < 8 || head[1] > fields.areaBytes - at) return false;
    const uint8_t* body = area + at + 8;
    const uint32_t bodyBytes = head[1] - 8;
    at += head[1];
    if (head[0] == kSectionNames) {
      uint16_t names;
      if (bodyBytes < 2) return false;
      std::memcpy(&names, body, 2);
      nameStubs.clear();
      const char* name = reinterpret_cast<const char*>(body + 2);
      const char* const end = reinterpret_cast<const char*>(body + bodyBytes);
      for (uint32_t i = 0; i < names; ++i) {
        const auto* stop = static_cast<const char*>(std::memchr(name, 0, static_cast<size_t>(end - name)));
        if (stop == nullptr) return false;
        const auto found = entries.find(std::string_view(name, static_cast<size_t>(stop - name)));
        if (found == entries.end()) return false;
        nameStubs.push_back(runAddress + image.stubOffset + found->second * peerRuntime.stubBytes);
        name = stop + 1;
      }
      continue;
    }
    PeerSection section;
    section.type = head[0];
    if (bodyBytes < 4) return false;
    std::memcpy(&section.count, body, 4);
    section.records = body + 4;
    if (section.type == kSectionAbsoluteRelocations) {
      if (section.count > (bodyBytes - 4) / 4) return false;
    } else {
      if (section.type != kSectionArmBranchImports && section.type != kSectionPointerImports) return false;
      if (section.count > (bodyBytes - 4) / 6) return false;
      section.nameStubs = nameStubs;
    }
    link.inAddressOrder = link.inAddressOrder && isInAddressOrder(section);
    link.sections.push_back(std::move(section));
  }
  return true;
}

// Patches, section by section, every record not yet applied whose word
// lies below arrived bytes of the block. False at a record the image
// cannot hold.
bool applyPeerLink(PeerLink& link, uint8_t* block, uint32_t arrived) {
  for (PeerSection& section : link.sections) {
    uint32_t i = section.applied;
    if (section.type == kSectionAbsoluteRelocations) {
      for (; i < section.count; ++i) {
        uint32_t offset;
        uint32_t word;
        std::memcpy(&offset, section.records + i * 4, 4);
        if (offset > link.lastWord) return false;
        if (offset + 4 > arrived) break;
        std::memcpy(&word, block + offset, 4);
        word += link.delta;
        std::memcpy(block + offset, &word, 4);
      }
    } else {
      for (; i < section.count; ++i) {
        uint16_t record[3];  // offset's high half, its low half, name
        std::memcpy(record, section.records + i * 6, 6);
        const uint32_t offset = static_cast<uint32_t>(record[0]) << 16 | record[1];
        if (offset > link.lastWord || record[2] >= section.nameStubs.size()) return false;
        if (offset + 4 > arrived) break;
        const uint32_t stub = section.nameStubs[record[2]];
        uint32_t word = stub;
        if (section.type == kSectionArmBranchImports) {
          // A BL keeps its condition and opcode byte; the rest is the
          // distance in words from the instruction's address + 8.
          std::memcpy(&word, block + offset, 4);
          word = (word & 0xFF000000u) | ((stub - (link.runAddress + offset + 8)) >> 2 & 0x00FFFFFFu);
        }
        std::memcpy(block + offset, &word, 4);
      }
    }
    section.applied = i;
  }
  return true;
}

// The image's bytes are read into place in pieces of this size, and the
// records of each piece patched while it is still in the cache: patching
// after the whole read went through the 8 MiB block a second time, from
// memory, and made the peer slower than the runtime and its time follow
// the machine's memory traffic.
constexpr uint32_t kPeerReadPieceBytes = 128u << 10;

// Loads an image from a source of its bytes: read(buffer, size) is true
// when it delivered all size bytes. runAddress 0: the image runs where it
// lies. False, with image.block freed, when the file is not one the peer
// loads.
template <typename Read>
bool loadPeerImage(Read&& read, PeerImage& image, uint32_t runAddress) {
  uint8_t header[64];
  PeerHeader fields;
  bool loaded = read(header, sizeof header) && parsePeerHeader(header, fields);
  if (loaded) {
    // The header area's rest, the embedded configuration and the section
    // area: one read.
    const uint32_t skipped = fields.tablesOffset - 64;
    const std::unique_ptr<uint8_t[]> tables(new uint8_t[skipped + fields.areaBytes]);
    PeerLink link;
    loaded = read(tables.get(), skipped + fields.areaBytes) && isOneBlock(tables.get(), skipped) &&
             allocatePeerBlock(fields, image) &&
             planPeerLink(
                 fields, tables.get() + skipped, image,
                 runAddress != 0 ? runAddress : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image.block)), link);
    if (loaded) {
      uint8_t* const block = image.block;
      std::memcpy(block + image.stubOffset, peerRuntime.stubs.data(), peerRuntime.stubs.size());
      std::memset(block + fields.fileBytes, 0, fields.memoryBytes - fields.fileBytes);
      for (uint32_t at = 0; loaded && at < fields.fileBytes;) {
        const uint32_t piece = std::min(kPeerReadPieceBytes, fields.fileBytes - at);
        loaded = read(block + at, piece);
        at += piece;
        if (loaded && link.inAddressOrder) loaded = applyPeerLink(link, block, at);
      }
      // The words of the bss, and every record when a section's are not in
      // address order.
      if (loaded) loaded = applyPeerLink(link, block, fields.memoryBytes);
    }
  }
  if (!loaded) {
    std::free(image.block);
    image.block = nullptr;
  }
  return loaded;
}

bool loadPeerRaw(const char* path, PeerImage& image, uint32_t runAddress) {
  const int descriptor = open(path, O_RDONLY);
  if (descriptor < 0) return false;
  const bool loaded = loadPeerImage(
      [descriptor](void* buffer, size_t size) { return static_cast<size_t>(read(descriptor, buffer, size)) == size; },
      image, runAddress);
  close(descriptor);
  return loaded;
}

// liblzma's decoder for the 13-byte-header stream, the file read in 32 KiB
// pieces as a program streams a file through it, each part of the image
// decoded straight to where it goes.
bool loadPeerLzma(const char* path, PeerImage& image, uint32_t runAddress, std::vector<uint8_t>& input) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (const lzma_ret result = lzma_alone_decoder(&stream, UINT64_MAX); result != LZMA_OK) {
    stopOnLzmaError("starting the LZMA decoder", result);
  }
  auto decode = [&](void* buffer, size_t size) {
    stream.next_out = static_cast<uint8_t*>(buffer);
    stream.avail_out = size;
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK && stream.avail_out != 0) {
      if (stream.avail_in == 0) {
        stream.next_in = input.data();
        stream.avail_in = std::fread(input.data(), 1, input.size(), file);
      }
      result = lzma_code(&stream, stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    }
    return stream.avail_out == 0 && (result == LZMA_OK || result == LZMA_STREAM_END);
  };
  const bool loaded = loadPeerImage(decode, image, runAddress);
  lzma_end(&stream);
  std::fclose(file);
  return loaded;
}

// Once per process, before a peer is timed: takes the runtime's stubs from
// an image the runtime loads from the stored file, and aborts unless the
// peer, loading the given file for a run at that image's address, leaves
// the same bytes from the image's first byte to its stubs' last.
template <typename Load>
void checkPeerLinksAsTheRuntime(Load&& loadPeer) {
  forgetRuntimeReports();
  GameImage* engine = openGameImage(files().raw.c_str());
  if (engine == nullptr) stopOnRuntimeFailure("the runtime's load of " + files().raw);
  peerRuntime.stubBytes = engine->stubEntrySize;
  peerRuntime.stubs.assign(engine->stubTable, engine->stubTable + kApiEntryCount * engine->stubEntrySize);
  const auto engineStubOffset = static_cast<uint32_t>(engine->stubTable - engine->codeBlock);
  // The peer's block holds no zeros to begin with, as a block of a heap
  // that served other loads may not: its bss must be zeroed by the load.
  PeerImage peer;
  peer.blockBytes = engineStubOffset + kApiEntryCount * engine->stubEntrySize;
  peer.block = static_cast<uint8_t*>(std::malloc(peer.blockBytes));
  if (peer.block == nullptr) stopOnSystemError("allocating", "the peer's block for the comparison");
  std::memset(peer.block, 0xA5, peer.blockBytes);
  if (!loadPeer(peer, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(engine->codeBlock)))) {
    std::fprintf(stderr, "image_load_bench: the peer did not load the image the runtime loads\n");
    std::abort();
  }
  if (peer.stubOffset != engineStubOffset) {
    std::fprintf(stderr, "image_load_bench: the peer places the stubs at %u, the runtime at %u\n", peer.stubOffset,
                 engineStubOffset);
    std::abort();
  }
  const auto differs = std::mismatch(peer.block, peer.block + peer.blockBytes, engine->codeBlock);
  if (differs.first != peer.block + peer.blockBytes) {
    std::fprintf(stderr, "image_load_bench: the peer's linked image differs from the runtime's at byte %zu\n",
                 static_cast<size_t>(differs.first - peer.block));
    std::abort();
  }
  std::free(peer.block);
  unloadGameImage(engine);
}

// Loads of the stored image done before the timing at every call of its
// two benchmarks. The first two loads of a process pay for pages the later
// ones find ready (the C library maps the first 8 MiB block, then grows
// its heap by as much for the second), and on this virtual machine such
// faults can cost a hundred times the copy: a timed batch of one such load
// outlasts the run's minimum time alone and becomes its sample.
constexpr int kUntimedRawLoads = 2;

// The host's own load: the image file opened on the raw drive, under a
// decompression stream of automatic type (pass-through for a stored file),
// read in chunks with a yield after each, placed and linked.
void BM_Engine_ImageLoadRaw(benchmark::State& state) {
  setUpRuntime();
  auto load = [&state] {
    GameImage* image = openGameImage(files().raw.c_str());
    if (image == nullptr && !state.error_occurred()) state.SkipWithError(loadFailure());
    benchmark::DoNotOptimize(image);
    if (image != nullptr) unloadGameImage(image);
  };
  for (int i = 0; i < kUntimedRawLoads; ++i) load();
  for (auto _ : state) load();
}
BENCHMARK(BM_Engine_ImageLoadRaw)->Unit(benchmark::kMillisecond);

// The peer: the same load by the peer loader, the image running where it
// lies.
void BM_Peer_ImageLoadRaw(benchmark::State& state) {
  setUpRuntime();
  checkPeerLinksAsTheRuntime(
      [](PeerImage& image, uint32_t runAddress) { return loadPeerRaw(files().raw.c_str(), image, runAddress); });
  auto load = [&state] {
    PeerImage image;
    if (!loadPeerRaw(files().raw.c_str(), image, 0)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.block);
    std::free(image.block);
  };
  for (int i = 0; i < kUntimedRawLoads; ++i) load();
  for (auto _ : state) load();
}
BENCHMARK(BM_Peer_ImageLoadRaw)->Unit(benchmark::kMillisecond);

// Information, not a peer of the same work: the engine's load against
// reading the stored file into a buffer with one read and copying its
// bytes once into place, linking nothing. It is no floor: both loaders
// read straight into place and save its copy.
void BM_Engine_ImageLoadRawAgainstReadAndCopy(benchmark::State& state) { BM_Engine_ImageLoadRaw(state); }
BENCHMARK(BM_Engine_ImageLoadRawAgainstReadAndCopy)->Unit(benchmark::kMillisecond);

void BM_Peer_ImageLoadRawAgainstReadAndCopy(benchmark::State& state) {
  setUpRuntime();
  std::vector<uint8_t> buffer(files().rawSize);
  auto load = [&buffer] {
    FILE* file = std::fopen(files().raw.c_str(), "rb");
    if (file == nullptr) stopOnSystemError("opening", files().raw.c_str());
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    std::fclose(file);
    auto* placed = static_cast<uint8_t*>(std::malloc(buffer.size()));
    if (placed == nullptr) stopOnSystemError("allocating", "the block to copy the image into");
    std::memcpy(placed, buffer.data(), got);
    benchmark::DoNotOptimize(placed);
    std::free(placed);
  };
  for (int i = 0; i < kUntimedRawLoads; ++i) load();
  for (auto _ : state) load();
}
BENCHMARK(BM_Peer_ImageLoadRawAgainstReadAndCopy)->Unit(benchmark::kMillisecond);
// Not a peer: the stored file read in the loader's 32 KiB chunks, one
// read(2) each, into a block of the image's size, and nothing else. This
// is the part of BM_Engine_ImageLoadRaw that the chunk size fixes; the
// rest is the loader's own work.
void BM_ChunkedReadRaw(benchmark::State& state) {
  setUpRuntime();
  std::vector<uint8_t> block(files().rawSize);
  for (auto _ : state) {
    int descriptor = open(files().raw.c_str(), O_RDONLY);
    for (size_t at = 0; at < block.size(); at += kImageReadChunkBytes) {
      const size_t chunk = std::min<size_t>(kImageReadChunkBytes, block.size() - at);
      if (readFromDescriptor(block.data() + at, static_cast<int32_t>(chunk), &descriptor) !=
          static_cast<int32_t>(chunk)) {
        state.SkipWithError("read failed");
      }
    }
    close(descriptor);
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_ChunkedReadRaw)->Unit(benchmark::kMillisecond);

void BM_Engine_ImageLoadLzma(benchmark::State& state) {
  setUpRuntime();
  for (auto _ : state) {
    GameImage* image = openGameImage(files().lzma.c_str());
    if (image == nullptr && !state.error_occurred()) state.SkipWithError(loadFailure());
    benchmark::DoNotOptimize(image);
    if (image != nullptr) unloadGameImage(image);
  }
}
BENCHMARK(BM_Engine_ImageLoadLzma)->Unit(benchmark::kMillisecond);

// The peer: the same load by the peer loader from the compressed file.
void BM_Peer_ImageLoadLzma(benchmark::State& state) {
  setUpRuntime();
  std::vector<uint8_t> input(32768);
  checkPeerLinksAsTheRuntime([&input](PeerImage& image, uint32_t runAddress) {
    return loadPeerLzma(files().lzma.c_str(), image, runAddress, input);
  });
  for (auto _ : state) {
    PeerImage image;
    if (!loadPeerLzma(files().lzma.c_str(), image, 0, input)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.block);
    std::free(image.block);
  }
}
BENCHMARK(BM_Peer_ImageLoadLzma)->Unit(benchmark::kMillisecond);

}  // namespace

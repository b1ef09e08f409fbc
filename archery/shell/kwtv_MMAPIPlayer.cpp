/*
 * Plays music and sound effects through one player interface. The base class tracks whether a
 * player is started, raises the state errors and calls the start, stop and loop steps that each
 * kind supplies. Music hands a file path to the platform. A sound effect opens its file when
 * built, borrows a PCM channel from the media manager when started, and from then on is pulled:
 * the channel's fill callback decodes a piece, applies the gains and writes stereo. The decoder,
 * the restart flag and the loop flag are shared with that callback, so they are set up before the
 * channel is taken.
 */
#include "kwtv_MMAPIPlayer.h"

#include <cstring>
#include <new>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Heap.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "io/io_FileStream.h"
#include "io/io_FileSystem.h"
#include "io/io_Path.h"
#include "kwtvDirectories.h"
#include "kwtvMediaManager.h"
#include "kwtvText.h"
#include "kwtv_VorbisDecoder.h"
#include "midp/mid_String.h"
#include "zelb.h"

namespace {

// Each UTF-16 character narrowed to its low byte.
bool appendNarrowed(com_Vector<char>& out, const char16_t* chars, int32_t count) {
  // U+0142 becomes 0x42, the letter B. On failure, characters already appended stay in `out`, so
  // the caller must discard them.
  for (int32_t i = 0; i < count; ++i)
    if (!out.append(static_cast<char>(chars[i] & 0xFF))) return false;
  return true;
}

// Each sample becomes L, R, L, R scaled by the gains (truncated to 16
// bits). The fixed count of a whole piece, and buffers that cannot
// overlap, let the compiler turn the loop into vector code.
template <int32_t Count>
void expandSamples(int16_t* __restrict out, const int16_t* __restrict in, float left, float right) {
  for (int32_t i = 0; i < Count; ++i) {
    const float s = in[i];
    const auto l = static_cast<int16_t>(s * left);
    const auto r = static_cast<int16_t>(s * right);
    // A sample of 1000 with gains 0.5 and 0.25 is written as 500, 250, 500, 250.
    out[4 * i] = l;
    out[4 * i + 1] = r;
    out[4 * i + 2] = l;
    out[4 * i + 3] = r;
  }
}

void expandSamples(int16_t* __restrict out, const int16_t* __restrict in, int32_t count, float left, float right) {
  for (int32_t i = 0; i < count; ++i) {
    const float s = in[i];
    const auto l = static_cast<int16_t>(s * left);
    const auto r = static_cast<int16_t>(s * right);
    out[4 * i] = l;
    out[4 * i + 1] = r;
    out[4 * i + 2] = l;
    out[4 * i + 3] = r;
  }
}

}  // namespace

// --- volume control ----------------------------------------------------------

com_ClassInfo* kwtv_MMAPIVolumeControl::getClassInfo() {
  return com_ClassInfo::define<kwtv_MMAPIVolumeControl, mid_MMAPIVolumeControl>("kwtv_MMAPIVolumeControl");
}
com_ClassInfo* kwtv_MMAPIVolumeControl::getClass() const { return getClassInfo(); }

int32_t kwtv_MMAPIVolumeControl::setLevel(int32_t level) {
  m_level = level;
  // While bound, getLevel() reads the player's level, so both copies are written here. After
  // unbind() the control answers with the last level set through it.
  if (m_player != nullptr) m_player->setVolumeLevel(level);
  return m_level;
}

int32_t kwtv_MMAPIVolumeControl::getLevel() { return m_player != nullptr ? m_player->getVolumeLevel() : m_level; }

// --- player ------------------------------------------------------------------

com_ClassInfo* kwtv_MMAPIPlayer::getClassInfo() {
  return com_ClassInfo::define<kwtv_MMAPIPlayer, mid_Object, mid_MMAPIPlayer>("kwtv_MMAPIPlayer");
}
com_ClassInfo* kwtv_MMAPIPlayer::getClass() const { return getClassInfo(); }

kwtv_MMAPIPlayer::kwtv_MMAPIPlayer(kwtvMediaManager* manager) : m_manager(manager) {
  com_store(&m_volume, new kwtv_MMAPIVolumeControl(this));
}

kwtv_MMAPIPlayer::~kwtv_MMAPIPlayer() {
  // The control may outlive this player, so its back pointer is cut before the reference is
  // dropped.
  if (m_volume != nullptr) m_volume->unbind();
  com_clear(&m_volume);
}

void kwtv_MMAPIPlayer::stopForDestruction() {
  if (!m_started) return;
  // This cannot wait for the base destructor: the derived part is gone by then and doStop() is
  // pure virtual here.
  doStop();
  m_started = false;
}

void kwtv_MMAPIPlayer::getControl(mid_Object** out, const mid_String* name) {
  if (kwtv_textIs(name, "VolumeControl"))
    com_store(out, static_cast<mid_Object*>(m_volume));
  else
    com_clear(out);
}

void kwtv_MMAPIPlayer::deallocate() {
  // The kind's release step is empty.
  m_releaseState = false;
}

void kwtv_MMAPIPlayer::close() {
  // The flag starts out true, so a close() before any deallocate() also returns here and leaves a
  // started player playing.
  if (m_releaseState) return;
  if (m_started) stop();
  m_releaseState = true;
}

void kwtv_MMAPIPlayer::setLoopCount(int32_t count) {
  if (m_started) {
    com_Exception::raiseFormatted(com_Exception::IllegalStateException);
    // The pending loop change must be dropped here: the sound effect's flag is not atomic and its
    // fill function reads it while playing.
    com_Exception::formatMessage("kwtv_MMAPIPlayer::setLoopCount(%d)", count);
    return;
  }
  doSetLoopCount(count);
}

void kwtv_MMAPIPlayer::start() {
  if (m_started) {
    com_Exception::raiseWithMessage(com_Exception::IllegalStateException,
                                    "wm_MMAPIPlayerMidi::start(): player is started");
    return;
  }
  doStart();
  // Set even when doStart() got no channel or had no decoder. A later stop() is then still legal,
  // and doStop() copes with the missing channel.
  m_started = true;
}

void kwtv_MMAPIPlayer::stop() {
  if (!m_started) {
    com_Exception::raiseWithMessage(com_Exception::IllegalStateException,
                                    "kwtv_MMAPIPlayer::stop(): player is not started");
    return;
  }
  doStop();
  m_started = false;
}

// --- music -------------------------------------------------------------------

com_ClassInfo* kwtv_MMAPIPlayerMusic::getClassInfo() {
  return com_ClassInfo::define<kwtv_MMAPIPlayerMusic, kwtv_MMAPIPlayer>("kwtv_MMAPIPlayerMusic");
}
com_ClassInfo* kwtv_MMAPIPlayerMusic::getClass() const { return getClassInfo(); }

kwtv_MMAPIPlayerMusic::kwtv_MMAPIPlayerMusic(kwtvMediaManager* manager, const mid_String* locator)
    : kwtv_MMAPIPlayer(manager) {
  const char16_t* data = kwtv_getDataDirectory();
  int32_t n = 0;
  while (data != nullptr && data[n] != 0) ++n;
  // The locator is joined on without a separator: "/d/" and "a.mid" give "/d/a.mid".
  bool built = appendNarrowed(m_path, data, n);
  if (built && locator != nullptr) built = appendNarrowed(m_path, locator->chars(), locator->length());
  // A path cut short could name another file, so a failed build leaves none at all.
  if (!built) m_path.clear();
  // The terminator counts in size(), so an empty path has size 1; doStart() therefore tests for
  // more than 1.
  m_path.append('\0');
}

kwtv_MMAPIPlayerMusic::~kwtv_MMAPIPlayerMusic() { stopForDestruction(); }

void kwtv_MMAPIPlayerMusic::doStart() {
  // One music file at a time: starting another replaces it.
  ZELB_MEDIA_Stop(0);
  // m_loopCount is 1 until doSetLoopCount() stores -1, so the platform is given either 1 or 0.
  if (m_path.size() > 1) ZELB_MEDIA_PlayFile(0, m_path.data(), m_loopCount == -1 ? 0 : m_loopCount);
}

void kwtv_MMAPIPlayerMusic::doStop() { ZELB_MEDIA_Stop(0); }

void kwtv_MMAPIPlayerMusic::doSetLoopCount(int32_t count) {
  // Only -1 is accepted; even 1, the starting value, raises.
  if (count != -1) {
    com_Exception::raiseFormatted(com_Exception::IllegalArgumentException);
    com_Exception::formatMessage("kwtv_MMAPIPlayerMusic::setLoopCount(%d)", count);
    return;
  }
  m_loopCount = count;
}

// --- sound effect ------------------------------------------------------------

com_ClassInfo* kwtv_MMAPIPlayerSound::getClassInfo() {
  return com_ClassInfo::define<kwtv_MMAPIPlayerSound, kwtv_MMAPIPlayer>("kwtv_MMAPIPlayerSound");
}
com_ClassInfo* kwtv_MMAPIPlayerSound::getClass() const { return getClassInfo(); }

kwtv_MMAPIPlayerSound::kwtv_MMAPIPlayerSound(kwtvMediaManager* manager, const mid_String* locator)
    : kwtv_MMAPIPlayer(manager) {
  // Allocated once: the refill decodes straight into it.
  if (m_samples.resize(SamplesPerPiece)) std::memset(m_samples.data(), 0, sizeof(int16_t) * SamplesPerPiece);
  io_Path path;
  if (locator != nullptr) path.assign(locator->chars(), locator->length());
  // The game names its effects .wav; they are stored as Ogg Vorbis.
  path.setExtension(u"ogg", 3);
  com_Ref<io_FileStream> stream;
  if (io_FileSystem* fileSystem = io_FileSystem::get()) fileSystem->open(stream.slot(), path);
  // fillPiece() writes through m_samples unchecked, so no decoder is made unless the whole buffer
  // was allocated. Without a decoder, doStart() does nothing.
  if (stream && m_samples.size() == SamplesPerPiece) {
    void* block = com_Heap::alloc(sizeof(kwtv_VorbisDecoder), "", 0);
    // The decoder copies the stream's bytes in its constructor, so the stream can be dropped right
    // after. m_decoder is set even if the bytes are not Vorbis; decode() then returns 0 and every
    // piece is silent.
    if (block != nullptr) m_decoder = new (block) kwtv_VorbisDecoder(stream.get());
    stream.reset();
  } else {
    const char16_t* text = path.terminated();
    com_LogStream::get(com_LogStream::Error)
        .write("sound file ")
        .write(text != nullptr ? text : u"")
        .write("  wasn't load\n");
  }
}

kwtv_MMAPIPlayerSound::~kwtv_MMAPIPlayerSound() {
  // The channel goes back before the decoder: its fill function must never
  // run for a destroyed player.
  stopForDestruction();
  if (m_decoder != nullptr) {
    // Built by placement new in a com_Heap block, so it is destroyed by hand and the block freed
    // to the same heap.
    m_decoder->~kwtv_VorbisDecoder();
    com_Heap::free(m_decoder, "", 0);
  }
}

int32_t kwtv_MMAPIPlayerSound::getChannelId() const { return m_channel != nullptr ? m_channel->id : -1; }

void kwtv_MMAPIPlayerSound::doStart() {
  if (m_decoder == nullptr) return;
  // Set before the channel is retained, because from then on the fill function may run on the
  // media thread and reads this flag.
  m_restart = true;
  m_channel = m_manager->retainBuffer(&kwtv_MMAPIPlayerSound::fill, this);
  if (m_channel == nullptr)
    com_LogStream::get(com_LogStream::Error)
        .write("kwtv_MMAPIPlayerSound::doStart():")
        .write(" manager.retainBuffer() failed\n");
}

void kwtv_MMAPIPlayerSound::doStop() {
  if (m_decoder == nullptr || m_channel == nullptr) return;
  m_manager->releaseBuffer(m_channel);
  // Clearing the pointer makes a second doStop() harmless and getChannelId() answer -1.
  m_channel = nullptr;
}

void kwtv_MMAPIPlayerSound::doSetLoopCount(int32_t count) {
  // -1 repeats and 1 plays once. Another count raises and leaves m_loop as it was.
  if (count == -1) {
    m_loop = true;
  } else if (count == 1) {
    m_loop = false;
  } else {
    com_Exception::raiseFormatted(com_Exception::IllegalArgumentException);
    com_Exception::formatMessage("kwtv_MMAPIPlayerSound::setLoopCount(%d)", count);
  }
}

void kwtv_MMAPIPlayerSound::fill(int16_t* buffer, int32_t count, void* player) {
  // doStart() registers `this` as a kwtv_MMAPIPlayerSound pointer. The cast must name that same
  // type, since the class has several bases and their addresses can differ.
  static_cast<kwtv_MMAPIPlayerSound*>(player)->fillPiece(buffer, count);
}

void kwtv_MMAPIPlayerSound::fillPiece(int16_t* buffer, int32_t count) {
  // The rewind happens here rather than in doStart(), so the decoder is worked only from the fill
  // path while a channel is held.
  if (m_restart) {
    m_decoder->rewind();
    m_restart = false;
  }
  // count is in 16-bit values: 4096 gives 1024 samples. It must not exceed 4096, or decoding would
  // run past m_samples.
  const int32_t n = count / 4;
  int16_t* samples = m_samples.data();
  int32_t got = m_decoder->decode(samples, n);
  // With 1024 wanted and 300 left in the file, this rewinds and decodes 724 more. A file shorter
  // than the gap goes round again until the piece is full.
  while (m_loop && got < n) {
    m_decoder->rewind();
    const int32_t more = m_decoder->decode(samples + got, n - got);
    // A file that yields nothing from its start would loop forever here.
    if (more <= 0) break;
    got += more;
  }
  // A sound that has ended without looping keeps its channel and plays silence until it is
  // stopped.
  if (got < n) std::memset(samples + got, 0, sizeof(int16_t) * static_cast<std::size_t>(n - got));
  // Each gain is read once, so it stays constant within a piece and a change is heard from the
  // next piece.
  const float left = getLeftGain();
  const float right = getRightGain();
  if (n == SamplesPerPiece)
    expandSamples<SamplesPerPiece>(buffer, samples, left, right);
  else
    expandSamples(buffer, samples, n, left, right);
}

/*
 * Hands out PCM channels to sound players and keeps them fed. A channel taken from the free list
 * is started by a first refill on the caller's thread; after that the platform's data requests
 * arrive on its media thread and lead to the same refill. Each channel's mutex guards its fill
 * function and argument, while the manager's mutex guards the free list. Giving a channel back
 * only removes its fill function, so it goes on playing silence.
 */
#include "kwtvMediaManager.h"

#include <cstring>

#include "common/com_Cast.h"
#include "common/com_Exception.h"
#include "common/com_Heap.h"
#include "common/com_Ref.h"
#include "kwtvText.h"
#include "kwtvTrace.h"
#include "kwtv_MMAPIPlayer.h"
#include "midp/mid_String.h"
#include "zelb.h"

namespace {

// The one running manager; the media thread reaches it through here.
std::atomic<kwtvMediaManager*> runningManager{nullptr};

constexpr int32_t PieceBytes = kwtvPcmChannel::SampleCount * 2;

void mediaEventCallback(ZELB_CHANNEL channel, ZELB_CB_MSG message) { kwtv_onMediaEvent(channel, message); }

}  // namespace

void kwtv_onMediaEvent(int32_t channel, int32_t event) {
  // The range check also protects the array access in onNeedData, which uses the id less one as
  // its index.
  if (event != ZELB_MEDIA_MSG_NEED_DATA || channel < 1 || channel > kwtvMediaManager::ChannelCount) return;
  if (kwtvMediaManager* manager = runningManager.load()) manager->onNeedData(channel);
}

kwtvMediaManager::kwtvMediaManager() {
  for (kwtvPcmChannel& channel : m_channels) {
    channel.samples = static_cast<int16_t*>(com_Heap::alloc(PieceBytes, "", 0));
    if (channel.samples != nullptr) std::memset(channel.samples, 0, PieceBytes);
  }
  // The four values are the platform's; the result is not used.
  const ZELB_MEDIA_CONFIG_T config = {{1, 2, 2, 6}};
  ZELB_MEDIA_Initialize(&mediaEventCallback, &config);
  // Requests can arrive from here on; they do nothing until a channel is marked started.
  runningManager.store(this);
  // Pushed 1 to 7, so channel 7 is handed out first and channel 1 last.
  for (int32_t i = 0; i < ChannelCount; ++i) {
    kwtvPcmChannel& channel = m_channels[i];
    channel.id = i + 1;
    // A channel without its buffer never starts.
    if (channel.samples == nullptr) channel.failed = true;
    channel.next = m_free;
    m_free = &channel;
  }
}

kwtvMediaManager::~kwtvMediaManager() {
  for (kwtvPcmChannel& channel : m_channels) {
    if (!channel.started || channel.failed) continue;
    {
      // Taking the lock waits for a fill function that is still running; with `started` false,
      // later refills return at once.
      std::lock_guard<std::mutex> lock(channel.mutex);
      channel.fill = nullptr;
      channel.argument = nullptr;
      channel.started = false;
    }
    ZELB_MEDIA_Stop(channel.id);
  }
  ZELB_MEDIA_Stop(0);
  ZELB_MEDIA_Finalize();
  runningManager.store(nullptr);
  // Freed only after the media interface is finalised, since refills write into these buffers.
  for (kwtvPcmChannel& channel : m_channels) {
    if (channel.samples != nullptr) com_Heap::free(channel.samples, "", 0);
    channel.samples = nullptr;
  }
  kwtv_trace("media finalised");
}

void kwtvMediaManager::createPlayer(mid_MMAPIPlayer** out, const mid_String* locator, const mid_String* contentType) {
  com_clear(out);
  if (kwtv_textIs(contentType, "audio/X-wav")) {
    com_Ref<kwtv_MMAPIPlayerSound> player(new kwtv_MMAPIPlayerSound(this, locator));
    com_store(out, static_cast<mid_MMAPIPlayer*>(player.get()));
  } else if (kwtv_textIs(contentType, "audio/midi")) {
    com_Ref<kwtv_MMAPIPlayerMusic> player(new kwtv_MMAPIPlayerMusic(this, locator));
    com_store(out, static_cast<mid_MMAPIPlayer*>(player.get()));
  } else {
    com_Exception::raise(com_Exception::MediaException);
  }
}

bool kwtvMediaManager::refill(kwtvPcmChannel& channel) {
  if (!channel.started || channel.failed) return false;
  // Zeroed before each fill, so a channel without an owner, or a fill function that writes less
  // than the full piece, gives silence.
  std::memset(channel.samples, 0, PieceBytes);
  {
    std::lock_guard<std::mutex> lock(channel.mutex);
    if (channel.fill != nullptr) channel.fill(channel.samples, kwtvPcmChannel::SampleCount, channel.argument);
  }
  // Checked again because shutdown may have cleared `started` while this thread waited for the
  // lock or filled the piece.
  if (!channel.started || channel.failed) return false;
  return ZELB_MEDIA_PlayBuffer(channel.id, channel.samples, PieceBytes, 0) == 0;
}

void kwtvMediaManager::onNeedData(int32_t id) { refill(m_channels[id - 1]); }

// Tries free channels until one works. If channel 7 is refused, it is marked failed and stays off
// the list, and the loop goes on with channel 6.
kwtvPcmChannel* kwtvMediaManager::retainBuffer(kwtvFillFunction fill, void* argument) {
  for (;;) {
    kwtvPcmChannel* channel = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      while (m_free != nullptr && m_free->failed) m_free = m_free->next;
      if (m_free == nullptr) return nullptr;
      channel = m_free;
      m_free = channel->next;
      channel->next = nullptr;
    }
    {
      // Function and argument change together under the lock, so the media thread never calls one
      // owner's function with another's argument.
      std::lock_guard<std::mutex> lock(channel->mutex);
      channel->fill = fill;
      channel->argument = argument;
    }
    if (channel->started) return channel;
    // The first piece primes the platform; a channel the platform refuses
    // is never used again.
    channel->started = true;
    if (refill(*channel)) return channel;
    ZELB_MEDIA_Stop(channel->id);
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      channel->fill = nullptr;
      channel->argument = nullptr;
    }
    channel->started = false;
    channel->failed = true;
  }
}

// Once this returns, the fill function no longer runs with the old argument, so the owner may then
// destroy what it points to. Calling it from inside the fill function would deadlock on the
// channel's mutex.
void kwtvMediaManager::releaseBuffer(kwtvPcmChannel* channel) {
  if (channel == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    channel->fill = nullptr;
    channel->argument = nullptr;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  channel->next = m_free;
  m_free = channel;
}

#include "kwtvMediaManager.h"

#include "kwtvTrace.h"
#include "zelb.h"

namespace {
// No channel is started, so no event needs an answer.
void kwtv_onMediaEvent(ZELB_CHANNEL /*channel*/, ZELB_CB_MSG /*message*/) {}
}  // namespace

kwtvMediaManager::kwtvMediaManager() {
  // The four values are the platform's; the result is not used.
  const ZELB_MEDIA_CONFIG_T config = {{1, 2, 2, 6}};
  ZELB_MEDIA_Initialize(&kwtv_onMediaEvent, &config);
}

kwtvMediaManager::~kwtvMediaManager() {
  ZELB_MEDIA_Stop(0);
  ZELB_MEDIA_Finalize();
  kwtv_trace("media finalised");
}

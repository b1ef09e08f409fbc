/*
 * Forwards the C entry points to the single profiler object and holds the flag that inline scopes
 * compare their point index with. Attaching changes only that flag, so points and counters survive
 * a detach.
 */
#include "ozm_Profiler.h"

#include "ozm_ProfilerImpl.h"

extern "C" {

int32_t ozm_profilerAttached = 0;

void ozm_ProfilerAttach(int32_t attached) { ozm_profilerAttached = attached != 0 ? INT32_MAX : 0; }

int32_t ozm_ProfilerMakePoint(int32_t* point, const char* name) {
  // A refused point keeps -1, which is not the unmade mark, so it is not requested again.
  if (*point == OZM_PROFILE_POINT_UNMADE) *point = ozm_ProfilerCreatePoint(name, "", 0);
  return *point;
}

int32_t ozm_ProfilerCreatePoint(const char* name, const char* group, int32_t value) {
  return ozm_Profiler::instance().createPoint(name, group, value);
}
void ozm_ProfilerEnterPoint(int32_t index) { ozm_Profiler::instance().enterPoint(index); }
void ozm_ProfilerLeavePoint(int32_t index, uint64_t elapsedMicroseconds) {
  ozm_Profiler::instance().leavePoint(index, elapsedMicroseconds);
}
void ozm_ProfilerBeginFrame() { ozm_Profiler::instance().beginFrame(); }
void ozm_ProfilerReset() { ozm_Profiler::instance().reset(); }
void ozm_ProfilerDump() { ozm_Profiler::instance().dump(); }
void ozm_ProfilerDrawStats(int x, int y) { ozm_Profiler::instance().drawStats(x, y); }

}  // extern "C"

// Runtime context: an error code with its message, allocation on behalf of
// a memory user through an optional parent chain, and the depth counter of
// guarded operations. A plain record used by the thread that owns it.
#pragma once

#include <cstdint>

#include "kw_ozm_error.h"
#include "ozm_Memory.h"

class ozm_ErrorState;
class ozm_Input;
class ozm_Output;

class ozm_Context {
 public:
  static constexpr int kMessageSize = 128;
  static constexpr int32_t kDefaultDepthLimit = 4096;

  // The parent is not owned: a context never frees its parent.
  ozm_Context(ozm_MemoryUser memoryUser, ozm_Context* parent);

  // Heap copy of up to length characters (negative: measured) through the
  // context chain; null for null text, a failed allocation or a standing error.
  char* contextStrdup(const char* text, int32_t length);
  // Stores the code and formats at most 126 characters of message.
  void setErrorEx(kw_ozm_ErrorCode code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Takes over an error state's error, translating its code; a state without
  // an error changes nothing.
  void forwardState(const ozm_ErrorState& state);
  void forwardState(ozm_Input& input);
  void reset();

  kw_ozm_ErrorCode m_errorCode;
  char m_message[kMessageSize];
  ozm_MemoryUser m_memoryUser;
  // The block of the latest allocation, re-allocation or copy (null after a
  // failure). Owned by the caller, not by the context.
  void* m_lastBlock;
  ozm_Context* m_parent;
  int32_t m_depth;
  int32_t m_depthLimit;
};

// One guarded operation on a context: raises the depth on entry (reaching
// the limit sets "stack overflow"); the work runs only while ok(); on exit a
// standing error is written to the engine log stream and cleared, and the
// depth drops again.
class ozm_ContextGuard {
 public:
  explicit ozm_ContextGuard(ozm_Context& context);
  ~ozm_ContextGuard();
  ozm_ContextGuard(const ozm_ContextGuard&) = delete;
  ozm_ContextGuard& operator=(const ozm_ContextGuard&) = delete;

  bool ok() const { return m_context.m_errorCode == 0; }

 private:
  ozm_Context& m_context;
};

// Writes nothing: contexts have no text form.
void ozm_Write(ozm_Output& out, const ozm_Context& context);

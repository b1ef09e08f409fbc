/*
 * Keeps a context's error code and message, translates error states into them, and brackets work
 * with a depth-counting guard. Errors gather in the context while a guard is open; closing the
 * guard logs the error and clears it, so code that needs the error must read it before then.
 */
#include "ozm_Context.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kw_ozm_context.h"
#include "ozm_Error.h"
#include "ozm_Input.h"
#include "ozm_Log.h"

ozm_Context::ozm_Context(ozm_MemoryUser memoryUser, ozm_Context* parent)
    : m_errorCode(0),
      m_message{},
      m_memoryUser(memoryUser),
      m_lastBlock(nullptr),
      m_parent(parent),
      m_depth(0),
      m_depthLimit(kDefaultDepthLimit) {}

char* ozm_Context::contextStrdup(const char* text, int32_t length) {
  if (text == nullptr) return nullptr;
  size_t len = length < 0 ? std::strlen(text) : size_t(length);
  // This call can copy a parent's error into the context, which is why m_errorCode is tested after
  // it and not before.
  char* block = static_cast<char*>(kw_ozm_ContextAlloc(this, uint32_t(len + 1)));
  if (block == nullptr) return nullptr;
  if (m_errorCode != 0) {
    // A standing error refuses the copy; the block would otherwise be lost.
    ozm_free_impl(block);
    m_lastBlock = nullptr;
    return nullptr;
  }
  size_t i = 0;
  for (; i < len && text[i] != '\0'; ++i) block[i] = text[i];
  // Text that ends early is padded with zeros: length 5 with "ab" gives two letters and four zero
  // bytes, terminator included.
  for (; i < len; ++i) block[i] = '\0';
  block[len] = '\0';
  return block;
}

void ozm_Context::setErrorEx(kw_ozm_ErrorCode code, const char* format, ...) {
  m_errorCode = code;
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_message, kMessageSize - 1, format, args);
  va_end(args);
  m_message[kMessageSize - 1] = '\0';
}

void ozm_Context::forwardState(const ozm_ErrorState& state) {
  if (state.getCode() == 0) return;
  kw_ozm_ErrorCode code = ozm_ErrorState::contextCodeFor(state.getCode());
  const char* message = state.getMessage();
  const char* name = state.getObjectName();
  // Without a message the object name is dropped too and only the code travels on. The texts pass
  // through "%s" so that a percent sign in them is not taken as a format.
  if (message == nullptr)
    setErrorEx(code, "%s", "");
  else if (name[0] != '\0')
    setErrorEx(code, "%s : %s", message, name);
  else
    setErrorEx(code, "%s", message);
}

void ozm_Context::forwardState(ozm_Input& input) { forwardState(input.getErrorState()); }

void ozm_Context::reset() {
  m_errorCode = 0;
  std::memset(m_message, 0, sizeof(m_message));
}

ozm_ContextGuard::ozm_ContextGuard(ozm_Context& context) : m_context(context) {
  // Equality makes only the step that reaches the limit raise the error: with the default limit,
  // the 4096th nested guard. It replaces an error already standing.
  if (++m_context.m_depth == m_context.m_depthLimit) kw_ozm_SetContextError(&m_context, KW_OZM_STACK_OVERFLOW);
}

ozm_ContextGuard::~ozm_ContextGuard() {
  // Any guard clears the error, not just the outermost, so an enclosing guard's ok() is true again
  // once an inner one has closed. The message is logged before reset() wipes it.
  if (m_context.m_errorCode != 0) {
    ozm_Output& log = ozm_Log::getLogOutput();
    log.write("FAILED: ");
    log.write("\n    err: ");
    log.write(kw_ozm_GetErrorCodeString(m_context.m_errorCode));
    log.write("\n    msg: ");
    log.write(m_context.m_message);
    log.write("\n");
    m_context.reset();
  }
  --m_context.m_depth;
}

void ozm_Write(ozm_Output&, const ozm_Context&) {}

/*
 * Implements the C calls that set, copy and test a context's error and that allocate on its
 * behalf. An allocation climbs the m_parent links by recursion until a context without a parent
 * asks the engine heap. On the way back each context stores the block in its own m_lastBlock and
 * takes over its parent's error, if there is one.
 */
#include "kw_ozm_context.h"

#include <cstring>

namespace {

void setOutOfMemory(ozm_Context* context) {
  context->m_errorCode = KW_OZM_OUT_OF_MEMORY;
  std::memset(context->m_message, 0, sizeof(context->m_message));
}

void takeParentError(ozm_Context* context) {
  // Copies whatever error stands in the parent, even one older than the current call, so a caller
  // can receive a non-null block together with an error. A parent without an error leaves the
  // context's own error as it was.
  if (context->m_parent->m_errorCode != 0) kw_ozm_CopyContextError(context, context->m_parent);
}

}  // namespace

extern "C" {

int kw_ozm_ContextIsOK(const ozm_Context* context) { return context->m_errorCode == 0 ? 1 : 0; }

void kw_ozm_SetContextError(ozm_Context* context, kw_ozm_ErrorCode code) {
  context->m_errorCode = code;
  std::memset(context->m_message, 0, sizeof(context->m_message));
}

void kw_ozm_SetContextErrorEx(ozm_Context* context, kw_ozm_ErrorCode code, const char* text) {
  context->m_errorCode = code;
  std::memset(context->m_message, 0, sizeof(context->m_message));
  // The zeroing above supplies the terminator, because strncpy adds none when text fills all the
  // characters it may copy.
  if (text != nullptr) std::strncpy(context->m_message, text, sizeof(context->m_message) - 1);
}

void kw_ozm_CopyContextError(ozm_Context* destination, const ozm_Context* source) {
  destination->m_errorCode = source->m_errorCode;
  std::memcpy(destination->m_message, source->m_message, sizeof(destination->m_message));
}

void* kw_ozm_ContextAlloc(ozm_Context* context, uint32_t size) {
  if (context->m_parent == nullptr) {
    context->m_lastBlock = ozm_alloc_impl(size);
    if (context->m_lastBlock == nullptr) setOutOfMemory(context);
    return context->m_lastBlock;
  }
  context->m_lastBlock = kw_ozm_ContextAlloc(context->m_parent, size);
  takeParentError(context);
  return context->m_lastBlock;
}

void* kw_ozm_ContextCalloc(ozm_Context* context, uint32_t size) {
  void* block = kw_ozm_ContextAlloc(context, size);
  // Tests the block and not the error code, since an error may stand although the heap delivered.
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void* kw_ozm_ContextRealloc(ozm_Context* context, void* block, uint32_t size) {
  if (context->m_parent == nullptr) {
    context->m_lastBlock = ozm_realloc_impl(block, size);
    if (context->m_lastBlock == nullptr) setOutOfMemory(context);
    return context->m_lastBlock;
  }
  // The parent works on our behalf for the duration of the call.
  ozm_MemoryUser parentUser = context->m_parent->m_memoryUser;
  // Each level lends its memory user to the next, so the root reallocates under the user of the
  // context first asked. The parent's own user must be put back afterwards, or its later requests
  // would run under the wrong one.
  context->m_parent->m_memoryUser = context->m_memoryUser;
  context->m_lastBlock = kw_ozm_ContextRealloc(context->m_parent, block, size);
  context->m_parent->m_memoryUser = parentUser;
  takeParentError(context);
  return context->m_lastBlock;
}

void kw_ozm_ContextFree(ozm_Context*, void* block) {
  if (block != nullptr) ozm_free_impl(block);
}

char* kw_ozm_ContextStrdup(ozm_Context* context, const char* text, int32_t length) {
  return context->contextStrdup(text, length);
}

}  // extern "C"

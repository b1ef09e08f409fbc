// C entry points over ozm_Context. Allocation failures set code 1000 with an
// empty message; nothing here throws.
#pragma once

#include <cstdint>

#include "ozm_Context.h"

extern "C" {

int kw_ozm_ContextIsOK(const ozm_Context* context);
void kw_ozm_SetContextError(ozm_Context* context, kw_ozm_ErrorCode code);
// Copies at most 127 characters of text (null: empty).
void kw_ozm_SetContextErrorEx(ozm_Context* context, kw_ozm_ErrorCode code, const char* text);
void kw_ozm_CopyContextError(ozm_Context* destination, const ozm_Context* source);

// Blocks always come from the root of the chain; an error standing anywhere
// on the way is copied into the requesting context.
void* kw_ozm_ContextAlloc(ozm_Context* context, uint32_t size);
void* kw_ozm_ContextCalloc(ozm_Context* context, uint32_t size);
void* kw_ozm_ContextRealloc(ozm_Context* context, void* block, uint32_t size);
void kw_ozm_ContextFree(ozm_Context* context, void* block);
char* kw_ozm_ContextStrdup(ozm_Context* context, const char* text, int32_t length);

}  // extern "C"

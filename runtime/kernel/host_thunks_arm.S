@ Host-call thunks and the stack switch for 32-bit ARM (AAPCS, soft-float
@ calling convention). A thunk is entered from a function-table stub or a
@ dynamic thunk entry with the host function in ip and the game's arguments
@ in r0 to r3 and on the stack. Thunks are named
@ qvThunk<Behaviour><Result>, Result 0 (none), 1 (r0) or 2 (r0, r1).
    .syntax unified
    .arm
    .text

@ Offsets into StackSwitchRecord and PublishedStackBounds.
    .equ RECORD_SAVED_GAME_SP, 0
    .equ RECORD_SAVED_HOST_SP, 8
    .equ PUBLISHED_BASE, 0
    .equ PUBLISHED_TOP, 4
    .equ PUBLISHED_HOST_SP, 8

@ Clears the result registers the result kind does not use, and ip.
.macro CLEAR_RESULT result
  .if \result == 0
    mov r0, #0
    mov r1, #0
  .endif
  .if \result == 1
    mov r1, #0
  .endif
    mov r2, #0
    mov r3, #0
    mov ip, #0
.endm

@ Address of a symbol of this executable into reg, position independent.
.macro LOAD_ADDRESS reg, symbol
    movw \reg, #:lower16:(\symbol - (8000f + 8))
    movt \reg, #:upper16:(\symbol - (8000f + 8))
8000:
    add \reg, pc, \reg
.endm

@ The fast lock, inline: exchange 1 into the lock word; when it was held,
@ qvFastLockWait marks it 2 and sleeps until it can take it. qvFastLockWait
@ and qvFastLockWake (below) keep r0 to r3 for callers like these, so only
@ ip (the target) and lr are kept here. Uses r5 to r8; r5 keeps the word's
@ address for the unlock. The holder's thread pointer (TPIDRURO, what
@ __builtin_thread_pointer reads) goes into apiFastLockHolder once the word
@ is taken and is cleared before it is given back, so a crash inside the
@ call knows the lock is its own.
.macro SPIN_LOCK
    LOAD_ADDRESS r5, apiFastLockWord
    mov r6, #1
1:
    ldrex r7, [r5]
    strex r8, r6, [r5]
    cmp r8, #0
    bne 1b
    dmb ish
    cmp r7, #0
    beq 2f
    push {ip, lr}
    bl qvFastLockWait
    pop {ip, lr}
2:
    mrc p15, 0, r7, c13, c0, 3
    LOAD_ADDRESS r8, apiFastLockHolder
    str r7, [r8]
.endm

@ Exchange 0 into the lock word; when it was 2 a waiter is woken. The
@ result registers r0 to r3 survive qvFastLockWake; lr is not needed after.
.macro SPIN_UNLOCK
    mov r6, #0
    LOAD_ADDRESS r8, apiFastLockHolder
    str r6, [r8]
    dmb ish
1:
    ldrex r7, [r5]
    strex r8, r6, [r5]
    cmp r8, #0
    bne 1b
    cmp r7, #2
    bne 2f
    bl qvFastLockWake
2:
.endm

@ The API mutex through apiEnter(1, target) and apiLeave(1).
.macro MUTEX_LOCK
    push {r0-r3, ip, lr}
    mov r1, ip
    mov r0, #1
    bl qvThunkApiEnter
    pop {r0-r3, ip, lr}
.endm

.macro MUTEX_UNLOCK
    push {r0-r3}
    mov r0, #1
    bl qvThunkApiLeave
    pop {r0-r3}
.endm

.macro LOCK kind
  .if \kind == 1
    SPIN_LOCK
  .endif
  .if \kind == 2
    MUTEX_LOCK
  .endif
.endm

.macro UNLOCK kind
  .if \kind == 1
    SPIN_UNLOCK
  .endif
  .if \kind == 2
    MUTEX_UNLOCK
  .endif
.endm

.macro BEGIN_FUNCTION name
    .global \name
    .hidden \name
    .type \name, %function
    .align 2
\name:
.endm

.macro END_FUNCTION name
    .size \name, . - \name
.endm

@ The fast lock's slow halves around their bodies (api_lock.cpp), keeping
@ r0 to r3 for the spin-lock thunks; r12 is saved only to keep the stack 8-byte
@ aligned across the call.
BEGIN_FUNCTION qvFastLockWait
    push {r0-r3, r12, lr}
    bl qvFastLockWaitBody
    pop {r0-r3, r12, pc}
END_FUNCTION qvFastLockWait

BEGIN_FUNCTION qvFastLockWake
    push {r0-r3, r12, lr}
    bl qvFastLockWakeBody
    pop {r0-r3, r12, pc}
END_FUNCTION qvFastLockWake

@ Slow path, entered with the target in ip, the arguments in r0 to r3 and
@ the stack arguments one word above sp (the thunk's saved lr lies between).
@ qvHostCallBegin does the bookkeeping and answers the stack pointer the
@ call runs on (0: stay on this stack) and the previous saved game stack
@ pointer, which qvHostCallEnd restores. Eight stack argument words are
@ copied, so a host function reached here receives up to twelve words.
.macro HOST_CALL_SLOW lock
BEGIN_FUNCTION qvHostCallSlow\lock
    push {r4-r11, lr}
    mov r4, sp
    mov r5, ip
    mov r6, r0
    mov r7, r1
    mov r8, r2
    mov r9, r3
    mov r0, r4
    mov r1, r5
    mov r2, #\lock
    bl qvHostCallBegin
    mov r10, r0
    mov r11, r1
    cmp r10, #0
    movne sp, r10
    sub sp, sp, #32
    add ip, r4, #40
    ldm ip, {r0-r3}
    stm sp, {r0-r3}
    add ip, r4, #56
    ldm ip, {r0-r3}
    add lr, sp, #16
    stm lr, {r0-r3}
    mov r0, r6
    mov r1, r7
    mov r2, r8
    mov r3, r9
    blx r5
    mov r6, r0
    mov r7, r1
    mov r0, r10
    mov r1, r11
    mov r2, #\lock
    bl qvHostCallEnd
    mov sp, r4
    mov r0, r6
    mov r1, r7
    mov r2, #0
    mov r3, #0
    mov ip, #0
    pop {r4-r11, pc}
END_FUNCTION qvHostCallSlow\lock
.endm

    HOST_CALL_SLOW 0
    HOST_CALL_SLOW 1

@ Slow thunk: lr is kept on the game stack, between the arguments and the
@ slow path's frame.
.macro SLOW_THUNK name, lock, result
BEGIN_FUNCTION \name
    push {lr}
    bl qvHostCallSlow\lock
    CLEAR_RESULT \result
    pop {pc}
END_FUNCTION \name
.endm

@ Fast thunk: when sp lies within the published game stack the call runs on
@ the published host stack pointer with r0 to r3 only; otherwise (another
@ thread's game stack was published last, a direct callback frame, no game
@ stack yet) it continues in the slow path of the same lock kind.
.macro FAST_THUNK name, lock, result
BEGIN_FUNCTION \name
    push {r4-r8, lr}
    LOAD_ADDRESS r4, qvPublishedStackBounds
    ldr r5, [r4, #PUBLISHED_HOST_SP]
    ldr r6, [r4, #PUBLISHED_BASE]
    ldr r7, [r4, #PUBLISHED_TOP]
    @ base <= sp <= top as one unsigned comparison: sp - base <= top - base.
    sub r8, sp, r6
    sub r7, r7, r6
    cmp r8, r7
    bhi 3f
    mov r4, sp
    mov sp, r5
    LOCK \lock
    blx ip
    UNLOCK \lock
    mov sp, r4
    CLEAR_RESULT \result
    pop {r4-r8, pc}
3:
    pop {r4-r8, lr}
    push {lr}
  .if \lock == 0
    bl qvHostCallSlow0
  .else
    bl qvHostCallSlow1
  .endif
    CLEAR_RESULT \result
    pop {pc}
END_FUNCTION \name
.endm

@ Fast thunk without the lock: the same path with only the registers it
@ needs kept, the bounds read with one load-multiple (base, top, host stack
@ pointer lie in that order).
.macro FAST_THUNK_NO_LOCK name, result
BEGIN_FUNCTION \name
    push {r4-r6, lr}
    LOAD_ADDRESS r4, qvPublishedStackBounds
    ldm r4, {r4-r6}
    sub r5, r5, r4
    sub r4, sp, r4
    cmp r4, r5
    bhi 3f
    mov r4, sp
    mov sp, r6
    blx ip
    mov sp, r4
    CLEAR_RESULT \result
    pop {r4-r6, pc}
3:
    pop {r4-r6, lr}
    push {lr}
    bl qvHostCallSlow0
    CLEAR_RESULT \result
    pop {pc}
END_FUNCTION \name
.endm

@ Direct thunk (stack switch off): the call runs on the current stack.
.macro DIRECT_THUNK name, lock, result
BEGIN_FUNCTION \name
    push {r4-r8, lr}
    LOCK \lock
    blx ip
    UNLOCK \lock
    CLEAR_RESULT \result
    pop {r4-r8, pc}
END_FUNCTION \name
.endm

.macro THUNKS_FOR_RESULT result
    SLOW_THUNK qvThunkSlowNoLock\result, 0, \result
    SLOW_THUNK qvThunkSlowLocked\result, 1, \result
    FAST_THUNK_NO_LOCK qvThunkFastNoLock\result, \result
    FAST_THUNK qvThunkFastSpinLock\result, 1, \result
    FAST_THUNK qvThunkFastMutex\result, 2, \result
    DIRECT_THUNK qvThunkDirectNoLock\result, 0, \result
    DIRECT_THUNK qvThunkDirectSpinLock\result, 1, \result
    DIRECT_THUNK qvThunkDirectMutex\result, 2, \result
.endm

    THUNKS_FOR_RESULT 0
    THUNKS_FOR_RESULT 1
    THUNKS_FOR_RESULT 2

@ uint64_t qvCallGameStack(StackSwitchRecord* record, GameFunction7 function,
@                          const uintptr_t arguments[7])
@ The caller checked that a host call is in progress. The record's saved
@ host stack pointer is pushed here on the host stack and the new stack
@ pointer H (the record beside it) becomes the saved host stack pointer, so
@ host calls the game function makes run below this frame. The function runs
@ below the game frame waiting in the host call, with H and a5 to a7 pushed
@ there and r4 to r11 cleared.
BEGIN_FUNCTION qvCallGameStack
    push {r0, r4-r11, lr}
    mov r4, r0
    mov r5, r1
    mov r6, r2
    ldr r7, [r4, #RECORD_SAVED_HOST_SP]
    push {r4, r7}
    str sp, [r4, #RECORD_SAVED_HOST_SP]
    mov r8, sp
    mov r0, r4
    bl qvPublishStackBounds
    ldr sp, [r4, #RECORD_SAVED_GAME_SP]
    ldr r0, [r6, #16]
    ldr r1, [r6, #20]
    ldr r2, [r6, #24]
    push {r8}
    push {r0-r2}
    mov ip, r5
    ldm r6, {r0-r3}
    mov r4, #0
    mov r5, #0
    mov r6, #0
    mov r7, #0
    mov r8, #0
    mov r9, #0
    mov r10, #0
    mov r11, #0
    blx ip
    ldr sp, [sp, #12]
    pop {r4, r7}
    str r7, [r4, #RECORD_SAVED_HOST_SP]
    mov r5, r0
    mov r6, r1
    mov r0, r4
    bl qvPublishStackBounds
    mov r0, r5
    mov r1, r6
    pop {r2, r4-r11, pc}
END_FUNCTION qvCallGameStack

@ void qvFlushInstructionCache(uintptr_t start, uintptr_t end)
@ The ARM Linux cache-flush system call (0xF0002, flags 0). The branch ends
@ a translation block under qemu, so qvCacheFlushCall starts one of its own
@ and qemu's CPU log shows the call's registers there.
BEGIN_FUNCTION qvFlushInstructionCache
    push {r7, lr}
    movw r7, #0x0002
    movt r7, #0x000f
    mov r2, #0
    b qvCacheFlushCall
    .global qvCacheFlushCall
    .hidden qvCacheFlushCall
qvCacheFlushCall:
    svc #0
    pop {r7, pc}
END_FUNCTION qvFlushInstructionCache

    .section .note.GNU-stack, "", %progbits

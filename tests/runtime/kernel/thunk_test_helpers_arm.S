@ Register-level helpers of the host-call thunk tests (ARM build only).
    .syntax unified
    .arm
    .text

@ void qvTestCallCapture(void* function, const uint32_t arguments[4],
@                        uint32_t registers[5])
@ Calls the function with r0 to r3 from arguments and stores r0 to r3 and
@ ip as they are after it returns.
    .global qvTestCallCapture
    .type qvTestCallCapture, %function
    .align 2
qvTestCallCapture:
    push {r4, r5, r6, lr}
    mov r4, r0
    mov r5, r2
    ldm r1, {r0-r3}
    blx r4
    stm r5, {r0-r3, r12}
    pop {r4, r5, r6, pc}
    .size qvTestCallCapture, . - qvTestCallCapture

@ A host function that leaves every result register and ip holding a value:
@ r0 0x22222222, r1 0x11111111, r2 0x33333333, r3 0x44444444,
@ ip 0x55555555.
    .global qvTestDirtyResult
    .type qvTestDirtyResult, %function
    .align 2
qvTestDirtyResult:
    movw r0, #0x2222
    movt r0, #0x2222
    movw r1, #0x1111
    movt r1, #0x1111
    movw r2, #0x3333
    movt r2, #0x3333
    movw r3, #0x4444
    movt r3, #0x4444
    movw r12, #0x5555
    movt r12, #0x5555
    bx lr
    .size qvTestDirtyResult, . - qvTestDirtyResult

    .section .note.GNU-stack, "", %progbits

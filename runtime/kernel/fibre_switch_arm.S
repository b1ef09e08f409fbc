@ Fibre switch for 32-bit ARM (AAPCS): r4 to r12 and lr are kept on the
@ suspended fibre's own stack, ten words, so a new fibre's first frame is ten
@ words whose last is the address of qvFibreStart. Nothing else is saved:
@ no floating-point registers, no signal mask.
    .syntax unified
    .arm
    .text

@ void qvFibreSwap(uintptr_t* saveStackPointer, uintptr_t resumeStackPointer)
    .global qvFibreSwap
    .hidden qvFibreSwap
    .type qvFibreSwap, %function
    .align 2
qvFibreSwap:
    push {r4-r12, lr}
    str sp, [r0]
    mov sp, r1
    pop {r4-r12, lr}
    bx lr
    .size qvFibreSwap, . - qvFibreSwap

@ First code of a new fibre, reached through the first frame's saved lr
@ with sp 8-byte aligned. qvFibreEntry never returns.
    .global qvFibreStart
    .hidden qvFibreStart
    .type qvFibreStart, %function
    .align 2
qvFibreStart:
    bl qvFibreEntry
    udf #0
    .size qvFibreStart, . - qvFibreStart

    .section .note.GNU-stack, "", %progbits

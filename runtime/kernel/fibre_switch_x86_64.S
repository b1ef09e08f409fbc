# Fibre switch for x86-64 (System V): the callee-saved registers and the
# return address are kept on the suspended fibre's own stack, seven quad
# words, so a new fibre's first frame is six zero words and the address of
# qvFibreStart. The x87 and SSE control words are not saved: the runtime
# never changes them.
    .text

# void qvFibreSwap(uintptr_t* saveStackPointer, uintptr_t resumeStackPointer)
    .globl qvFibreSwap
    .hidden qvFibreSwap
    .type qvFibreSwap, @function
    .p2align 4
qvFibreSwap:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size qvFibreSwap, . - qvFibreSwap

# First code of a new fibre: the first frame leaves the stack 8-byte aligned
# only, and a call needs 16. qvFibreEntry never returns.
    .globl qvFibreStart
    .hidden qvFibreStart
    .type qvFibreStart, @function
    .p2align 4
qvFibreStart:
    andq $-16, %rsp
    call qvFibreEntry
    ud2
    .size qvFibreStart, . - qvFibreStart

    .section .note.GNU-stack, "", @progbits

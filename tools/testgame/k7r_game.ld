/* Test games are linked at one fixed base: code, read-only data, then the
 * writable data (its first object is .data.first) and the bss. Unwinding
 * tables are dropped: they hold relative words the image format does not
 * carry. */
ENTRY(k7rGameEntry)
SECTIONS {
  /* --defsym=k7rLinkBase=N links elsewhere (old images load at 0x8000). */
  . = DEFINED(k7rLinkBase) ? k7rLinkBase : 0x10000;
  .text : { *(.text.k7rGameEntry) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(16);
  .data : { *(.data.first) *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) *(.eh_frame*) }
}

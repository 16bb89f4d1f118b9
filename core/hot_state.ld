/* The records a run works in (input sections .bss.kv_hot), then the region
   of small term buffers (.bss.kv_hot.region), after the other zeroed data,
   from a 2 MiB boundary to a 2 MiB boundary, so that the system can back
   them with huge pages: the first one holds the records and the bottom of
   the region, and a run that never reaches further touches no other. The
   section stays in the data segment (its alignment is inside it), where
   debuggers and profilers expect zeroed data. Added to the default linker
   script of the kelvane executable and of the test programs. */
SECTIONS
{
  .kv_hot :
  {
    . = ALIGN(0x200000);
    kv_hot_begin = .;
    KEEP(*(.bss.kv_hot))
    KEEP(*(.bss.kv_hot.region))
    . = ALIGN(0x200000);
    kv_hot_end = .;
  }
}
INSERT AFTER .bss;

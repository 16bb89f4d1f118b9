/* The records a run works in (input sections .bss.kv_hot), then the region
   of small term buffers (.bss.kv_hot.region), in an output section of their
   own that starts on a 2 MiB boundary and spans whole 2 MiB, so that the
   system can back them with huge pages: the first one holds the records and
   the bottom of the region, and a run that never reaches further touches no
   other. Added to the default linker script of the kelvane executable (and
   of the test programs). */
SECTIONS
{
  .kv_hot : ALIGN(0x200000)
  {
    kv_hot_begin = .;
    KEEP(*(.bss.kv_hot))
    KEEP(*(.bss.kv_hot.region))
    . = ALIGN(0x200000);
    kv_hot_end = .;
  }
}
INSERT AFTER .bss;

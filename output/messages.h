// Wording of the messages of the output stage: printf formats, printed on the
// message channel exactly as they stand (their line ends included).
#pragma once

// Working copy: terms.
inline constexpr char MSG_NO_TERMLIST[] = "can't allocate space for termlist\n";
// Working copy: values.
inline constexpr char MSG_NO_TERMVALUE[] = "can't allocate space for termvalue\n";
// Working copy: group lists.
inline constexpr char MSG_NO_POLY[] = "can't allocate space for poly\n";
// A result abandoned for memory.
inline constexpr char MSG_PROCESSING_MEMORY[] = "insufficient memory to complete processing\n";

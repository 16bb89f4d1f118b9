// Wording of the messages of the analysis driver, embedding and conjugation: printf formats, printed on the
// message channel exactly as they stand (their line ends included).
#pragma once

// No room to conjugate an element.
inline constexpr char MSG_CONJUGATE_FULL[] = "conjugate of %s not built: the tables are full\n";
// No room for the scattering circuitry.
inline constexpr char MSG_SCATTERING_SKIPPED[] =
    "scattering parameters skipped: embedding and conjugation need %d %s, more than the %d the tables hold\n";
// No room for the embedding.
inline constexpr char MSG_EMBEDDING_NOT_BUILT[] =
    "scattering embedding not built: it needs %d %s, more than the %d the tables hold\n";
// The tables filled during the embedding.
inline constexpr char MSG_EMBEDDING_STOPPED[] = "scattering embedding stopped: the tables are full\n";
// A result printed, but not handed over as data.
inline constexpr char MSG_RESULT_DATA_MEMORY[] = "insufficient memory to hand over %s as data; it is printed only\n";

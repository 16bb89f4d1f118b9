// Output channels: every byte the engine prints goes through one of four.
//
// Filter mode sends all four to standard output, where they interleave in
// the order printed, exactly as one stream. The front end routes them apart:
// results to the chosen output, diagnostics to its own reporting, the echo
// of the input nowhere.
//
// Owner: the driver sets the sinks once per run (front end: per file).
// Readers: every module that prints. Lifetime: the run.
#pragma once
#include <cstddef>
#include <cstdio>

#include "core/message_codes.h"

enum Channel {
    CH_ECHO = 0,     // banner, echo of the input, elapsed time
    CH_RESULT = 1,   // Function headers, numerators and denominators, the manual
    CH_TRACE = 2,    // everything a trace bit selects
    CH_MESSAGE = 3,  // errors, warnings and notes about the input or the run
    CHANNEL_COUNT = 4
};

// Called with every message as it is printed (or would be, when its channel
// is discarded): its code, the element or formula it concerns (nullptr:
// none) and its classic words, line end included.
using MessageObserver = void (*)(MessageCode code, const char* subject, const char* text);

struct OutputChannels {
    FILE* sink[CHANNEL_COUNT];  // nullptr: the channel is discarded
    MessageObserver observer;   // nullptr: messages are only printed
};

extern OutputChannels channels;

// Every channel to standard output (the filter's setting).
void channels_to_stdout();

// Holds the message channel back (printed and observed nowhere) for an
// attempt whose failure a second attempt reports; out_release gives back
// what out_hold returns.
struct HeldMessages {
    FILE* sink;
    MessageObserver observer;
};
inline HeldMessages out_hold_messages() {
    HeldMessages held{channels.sink[CH_MESSAGE], channels.observer};
    channels.sink[CH_MESSAGE] = nullptr;
    channels.observer = nullptr;
    return held;
}
inline void out_release_messages(HeldMessages held) {
    channels.sink[CH_MESSAGE] = held.sink;
    channels.observer = held.observer;
}

// printf-style output on one channel.
void out(Channel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One message (a line of it, for MC_CONTINUED) on the message channel,
// printf-style, told to the observer as well.
void out_message(MessageCode code, const char* subject, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Raw bytes on one channel.
void out_bytes(Channel channel, const char* bytes, size_t length);

// One character on one channel, as "%c" prints it (the echo of the input
// goes byte by byte).
inline void out_char(Channel channel, int c) {
    if (FILE* f = channels.sink[channel]) std::putc(c, f);
}

// A string on one channel, as "%s" prints it.
inline void out_text(Channel channel, const char* text) {
    if (FILE* f = channels.sink[channel]) std::fputs(text, f);
}

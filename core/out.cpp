// Output channels: formatted and raw output, routed by channel.
#include "core/out.h"

#include <cstdarg>

// Each printing call looks up its channel's stream in the shared channels record and drops the
// output when the stream is null. Messages can also go to an observer, which receives the
// formatted text even if the message stream is null.
void channels_to_stdout() {
    for (FILE*& f : channels.sink) f = stdout;
    channels.observer = nullptr;
}

void out(Channel channel, const char* format, ...) {
    FILE* f = channels.sink[channel];
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
}

void out_message(MessageCode code, const char* subject, const char* format, ...) {
    FILE* f = channels.sink[CH_MESSAGE];
    MessageObserver observer = channels.observer;
    if (!f && !observer) return;
    va_list args;
    va_start(args, format);
    if (observer) {
        // A fixed buffer: messages about memory must not need any.
        char text[1024];
        va_list copy;
        // Formatting uses up a va_list, so the observer's text is made from a copy and args stays
        // fresh for vfprintf below.
        va_copy(copy, args);
        std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        observer(code, subject, text);
    }
    if (f) std::vfprintf(f, format, args);
    va_end(args);
}

void out_bytes(Channel channel, const char* bytes, size_t length) {
    FILE* f = channels.sink[channel];
    if (f && length > 0) std::fwrite(bytes, 1, length, f);
}

// Output channels: formatted and raw output, routed by channel.
#include "core/out.h"

#include <cstdarg>

void channels_to_stdout() {
    for (FILE*& f : channels.sink) f = stdout;
}

void out(Channel channel, const char* format, ...) {
    FILE* f = channels.sink[channel];
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
}

void out_bytes(Channel channel, const char* bytes, size_t length) {
    FILE* f = channels.sink[channel];
    if (f && length > 0) std::fwrite(bytes, 1, length, f);
}

// Test helpers: catching what the code under test prints, and running the
// built program on an input text.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

// Standard output of the code under test, caught in a temporary file.
struct Capture {
    FILE* file;
    int saved;
};

inline Capture capture_begin() {
    std::fflush(stdout);
    Capture c{std::tmpfile(), dup(1)};
    dup2(fileno(c.file), 1);
    return c;
}

inline std::string capture_end(Capture c) {
    std::fflush(stdout);
    dup2(c.saved, 1);
    close(c.saved);
    std::string out;
    std::rewind(c.file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, c.file)) > 0) out.append(buf, n);
    std::fclose(c.file);
    return out;
}

// The text with every address ("0x" and hex digits) replaced by "0x*".
inline std::string mask_addresses(const std::string& text) {
    std::string masked;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "0x") == 0) {
            masked += "0x*";
            for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]));) ++i;
        } else {
            masked.push_back(text[i++]);
        }
    }
    return masked;
}

#ifdef KELVANE_BINARY
// Everything the built program prints for one input text (killed after 60 s).
inline std::string run_program(const std::string& input) {
    char path[] = "/tmp/kelvane_input_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "<cannot create a temporary file>";
    bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fd);
    std::string output;
    if (written) {
        std::string command = std::string("timeout 60 '") + KELVANE_BINARY + "' < " + path;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe != nullptr) {
            char buf[4096];
            size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
            pclose(pipe);
        }
    }
    unlink(path);
    return output;
}
#endif

// Element values written as "name value name value ...".
inline std::map<std::string, double> parse_values(const std::string& text) {
    std::map<std::string, double> values;
    std::istringstream in(text);
    std::string name;
    double v = 0.0;
    while (in >> name >> v) values[name] = v;
    return values;
}

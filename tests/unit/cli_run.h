// Test helper: runs the built program with arguments and standard input, and
// returns its standard output, standard error and exit status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct CliRun {
    std::string out;
    std::string err;
    int status;  // exit status, or -1 when the program did not exit normally
};

inline std::string cli_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void cli_write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh folder for one test's files.
inline std::string cli_temp_dir() {
    char dir[] = "/tmp/kelvane_cli_XXXXXX";
    return mkdtemp(dir) ? dir : "/tmp";
}

#ifdef KELVANE_BINARY
// Runs kelvane with args (no shell), stdin from `input`; killed after 60 s.
inline CliRun cli_run(const std::vector<std::string>& args, const std::string& input = "",
                      const std::string& cwd = "") {
    std::string dir = cli_temp_dir();
    std::string in_path = dir + "/stdin", out_path = dir + "/stdout", err_path = dir + "/stderr";
    cli_write_file(in_path, input);
    pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        if (!freopen(in_path.c_str(), "r", stdin) || !freopen(out_path.c_str(), "w", stdout) ||
            !freopen(err_path.c_str(), "w", stderr))
            _exit(127);
        std::vector<char*> argv;
        std::string program = KELVANE_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        alarm(60);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    CliRun r{cli_read_file(out_path), cli_read_file(err_path), WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    rmdir(dir.c_str());
    return r;
}
#endif

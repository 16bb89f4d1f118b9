// Timing helper of the benchmark runner: runs one program with stdin and
// stdout redirected and prints its wall time, peak resident memory and exit
// status. It is a small process of its own so that the child's peak memory
// is not inflated by the runner's (a child starts with its parent's figure).
//
//   measure TIMEOUT_SECONDS INPUT OUTPUT PROGRAM [ARGS...]
//   prints: "<seconds> <maxrss kB> <exit status> <timed out 0/1> <cpu seconds>\n"
//   (cpu: user and system time of the child, which a loaded machine
//   disturbs less than the wall time)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

static volatile sig_atomic_t timed_out = 0;
static volatile pid_t child = 0;

static void on_alarm(int) {
    timed_out = 1;
    if (child > 0) kill(child, SIGKILL);
}

static double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: measure TIMEOUT INPUT OUTPUT PROGRAM [ARGS...]\n");
        return 2;
    }
    const double timeout = std::atof(argv[1]);
    const int in = open(argv[2], O_RDONLY);
    const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) {
        std::perror("measure: open");
        return 2;
    }

    struct sigaction sa = {};
    sa.sa_handler = on_alarm;
    sigaction(SIGALRM, &sa, nullptr);

    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("measure: fork");
        return 2;
    }
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        close(in);
        close(out);
        execv(argv[4], argv + 4);
        _exit(127);
    }
    child = pid;
    itimerval limit = {};
    limit.it_value.tv_sec = static_cast<time_t>(timeout);
    limit.it_value.tv_usec = static_cast<suseconds_t>((timeout - static_cast<double>(limit.it_value.tv_sec)) * 1e6);
    setitimer(ITIMER_REAL, &limit, nullptr);

    int status = 0;
    rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("measure: wait4");
            return 2;
        }
    }
    const double seconds = now() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::printf("%.9f %ld %d %d %.6f\n", seconds, static_cast<long>(usage.ru_maxrss), code, timed_out ? 1 : 0, cpu);
    return 0;
}

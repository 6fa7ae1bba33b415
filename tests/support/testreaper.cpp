// Runs one test and, once it has ended, however it ended, ends every process it left behind.
//
// A test that aborts (a failed check that cannot return, QtTest's watchdog, a crash) or that
// CTest kills leaves the programs it started orphaned: a running tavlen and its recogniser keep
// the desktop's single instance and the shortcut, and hold CTest's output pipe open, so CTest
// waits out the test's whole bound and every desktop test after it fails. As a child subreaper
// this process inherits those orphans, whatever process group or session they moved to.
//
//   test_reaper [--desktop-reset SCRIPT] -- COMMAND [ARGUMENT...]
//
// With --desktop-reset, a test that failed is followed by `bash SCRIPT reset $TAVLEN_TEST_DESKTOP`,
// which puts back what a desktop test may have changed on the shared desktop (keys left down,
// the keyboard map, the microphone). The exit status is the test's; a test killed by a signal
// is reported with that signal.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
pid_t testProcess = 0;

void forward(int signal)
{
    if (testProcess > 0) {
        ::kill(testProcess, signal);
    }
}

// Parent of every process on the machine, from /proc/PID/stat ("pid (name) state ppid ...").
std::map<pid_t, pid_t> parents(std::map<pid_t, std::string> *names)
{
    std::map<pid_t, pid_t> result;
    DIR *proc = ::opendir("/proc");
    if (!proc) {
        return result;
    }
    while (const dirent *entry = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atol(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) {
            continue;
        }
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 2, "%c %ld", &state, &parent) != 2) {
            continue;
        }
        result[pid] = pid_t(parent);
        (*names)[pid] = line.substr(open + 1, close - open - 1);
    }
    ::closedir(proc);
    return result;
}

std::vector<pid_t> descendantsOf(pid_t root, const std::map<pid_t, pid_t> &parentOf)
{
    std::vector<pid_t> found { root };
    for (size_t at = 0; at < found.size(); ++at) {
        for (const auto &[pid, parent] : parentOf) {
            if (parent == found[at]) {
                found.push_back(pid);
            }
        }
    }
    found.erase(found.begin());
    return found;
}

void reapExited()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) { }
}

// Kills whatever descends from this process until nothing does; bounded, since a process in an
// uninterruptible wait dies only once that wait ends.
void endLeftovers()
{
    timespec start {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool reported = false;
    for (;;) {
        reapExited();
        std::map<pid_t, std::string> names;
        const std::vector<pid_t> left = descendantsOf(::getpid(), parents(&names));
        if (left.empty()) {
            return;
        }
        if (!reported) {
            std::string list;
            for (pid_t pid : left) {
                list += " " + std::to_string(pid) + " (" + names[pid] + ")";
            }
            std::fprintf(stderr, "test_reaper: the test left %zu processes running; ending them:%s\n", left.size(),
                list.c_str());
            reported = true;
        }
        for (pid_t pid : left) {
            ::kill(pid, SIGKILL);
        }
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > 30) {
            std::fprintf(stderr, "test_reaper: processes still running after 30 s; giving up on them\n");
            return;
        }
        ::usleep(20 * 1000);
    }
}

void resetDesktop(const char *script)
{
    const char *desktop = std::getenv("TAVLEN_TEST_DESKTOP");
    if (!script || !desktop || !*desktop) {
        return;
    }
    std::fprintf(stderr, "test_reaper: the test failed; putting the test desktop back\n");
    const pid_t reset = ::fork();
    if (reset == 0) {
        ::execlp("timeout", "timeout", "60", "bash", script, "reset", desktop, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    if (reset > 0) {
        int status = 0;
        while (::waitpid(reset, &status, 0) < 0 && errno == EINTR) { }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "test_reaper: the desktop reset failed\n");
        }
    }
}
}

int main(int argc, char **argv)
{
    const char *resetScript = nullptr;
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        if (std::strcmp(argv[at], "--desktop-reset") == 0 && at + 1 < argc) {
            resetScript = argv[++at];
        } else {
            std::fprintf(stderr, "usage: test_reaper [--desktop-reset SCRIPT] -- COMMAND [ARGUMENT...]\n");
            return 2;
        }
    }
    if (at + 1 >= argc) {
        std::fprintf(stderr, "usage: test_reaper [--desktop-reset SCRIPT] -- COMMAND [ARGUMENT...]\n");
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("test_reaper: PR_SET_CHILD_SUBREAPER");
        return 1;
    }

    struct sigaction forwarding {
    };
    forwarding.sa_handler = forward;
    ::sigemptyset(&forwarding.sa_mask);
    for (int signal : { SIGTERM, SIGINT, SIGHUP, SIGQUIT }) {
        ::sigaction(signal, &forwarding, nullptr);
    }

    testProcess = ::fork();
    if (testProcess < 0) {
        std::perror("test_reaper: fork");
        return 1;
    }
    if (testProcess == 0) {
        ::execvp(argv[at + 1], argv + at + 1);
        std::fprintf(stderr, "test_reaper: cannot run %s: %s\n", argv[at + 1], std::strerror(errno));
        ::_exit(127);
    }

    int status = 0;
    while (::waitpid(testProcess, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("test_reaper: waitpid");
            return 1;
        }
    }
    testProcess = 0;
    endLeftovers();

    const bool passed = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 77);
    if (!passed) {
        resetDesktop(resetScript);
    }
    if (WIFSIGNALED(status)) {
        // Ended the same way, so CTest reports the crash or abort as such.
        const int signal = WTERMSIG(status);
        std::fflush(stderr);
        ::signal(signal, SIG_DFL);
        ::prctl(PR_SET_DUMPABLE, 0);
        ::kill(::getpid(), signal);
        return 128 + signal;
    }
    return WEXITSTATUS(status);
}

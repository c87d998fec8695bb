// Runs a piece of a test in a child process of its own (under limits or rights
// the test itself must not take on) and hands back what the child produced.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// Forks, runs work in the child and passes its text back through a pipe.
// output receives what arrived even when the child failed; true when the
// child ended normally with all of its text written.
inline bool RunInChild(const std::function<std::string()> &work, std::string &output)
{
    output.clear();
    int channel[2];
    if (pipe(channel) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return false;
    }
    if (child == 0) {
        close(channel[0]);
        const std::string text = work();
        _exit(write(channel[1], text.data(), text.size()) == (ssize_t)text.size() ? 0 : 1);
    }
    close(channel[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, (size_t)n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support

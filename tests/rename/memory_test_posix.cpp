// The rename job under an address-space limit, in a child process: a file too
// large to hold is that file's own error, and the job goes on or stops as the
// user answers.
#include "common/childrun_posix.h"
#include "common/tempfolder.h"
#include "rename/renamejob.h"
#include "rename/scriptedui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

using testing_support::RunInChild;
using testing_support::TempFolder;

// The sanitizer's allocator is to answer an allocation it cannot serve as the
// C library does, with null, instead of ending the process.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

struct ChildRun {
    int outcome = -1;
    std::vector<std::string> messages;
};

// Virtual memory in use now, from the kernel's own count.
unsigned long long AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    unsigned long long kib = 0;
    while (status >> key && key != "VmSize:")
        status.ignore(4096, '\n');
    status >> kib;
    return kib * 1024;
}

// Runs the job in a child that may map no more than 48 MiB beyond what it
// already has; the outcome and the messages come back through a pipe.
ChildRun RunLimited(const std::string &folder, int answer)
{
    ChildRun run;
    std::string report;
    const bool ended = RunInChild(
        [&] {
            const rlim_t limit = AddressSpaceInUse() + (48u << 20);
            struct rlimit rl = {limit, limit};
            setrlimit(RLIMIT_AS, &rl);
            ScriptedUi ui;
            ui.answers = {answer};
            std::string path = folder;
            RenameJob job(ui);
            // The outcome and a line end, then each message and a zero byte.
            std::string text = std::to_string(job.Run(path, "Demo", "Alpha")) + '\n';
            for (const RecordedMessage &m : ui.messages)
                text += m.text + '\0';
            return text;
        },
        report);
    EXPECT_TRUE(ended) << "the child did not end normally";
    size_t start = report.find('\n');
    if (start == std::string::npos)
        return run;
    run.outcome = std::stoi(report.substr(0, start));
    for (size_t end; (end = report.find('\0', ++start)) != std::string::npos; start = end)
        run.messages.push_back(report.substr(start, end - start));
    return run;
}

}  // namespace

TEST(RenameJobMemory, AFileTooLargeToHoldIsItsOwnError)
{
    for (int answer : {RJ_ANSWER_OK, RJ_ANSWER_CANCEL}) {
        SCOPED_TRACE(answer == RJ_ANSWER_OK ? "OK" : "Cancel");
        TempFolder dir;
        dir.Write("Work/Demo.dsp", "# Demo\n");
        dir.Write("Work/small.h", "Demo\n");
        // Above 4 GiB with a UTF-16 mark, sparse on disk: its image cannot be held.
        const std::string big = dir / "Work/big.rc";
        dir.Write("Work/big.rc", std::string("\xFF\xFE"
                                             "D\0e\0m\0o\0\r\0\n\0",
                                             14));
        const uintmax_t size = (4ull << 30) + 14;
        std::filesystem::resize_file(big, size);

        ChildRun run = RunLimited(dir / "Work", answer);
        ASSERT_FALSE(run.messages.empty());
        EXPECT_EQ(SlashForm("Nicht genug Speicher für:\n" + big), SlashForm(run.messages[0]));
        EXPECT_EQ(size, std::filesystem::file_size(big));
        std::string head(10, ' ');
        std::ifstream(std::filesystem::path(big), std::ios::binary).read(head.data(), 10);
        EXPECT_EQ(std::string("\xFF\xFE"
                              "D\0e\0m\0o\0",
                              10),
                  head);
        if (answer == RJ_ANSWER_OK) {
            EXPECT_EQ(RJ_DONE_WITH_ERRORS, run.outcome);
            ASSERT_EQ(2u, run.messages.size());
            EXPECT_EQ("Das Projekt wurde umbennand.", run.messages[1]);
            EXPECT_EQ("Alpha\n", dir.Read("Work/small.h"));
            EXPECT_EQ("# Alpha\n", dir.Read("Work/Alpha.dsp"));
        } else {
            EXPECT_EQ(RJ_CANCELLED, run.outcome);
            EXPECT_EQ(1u, run.messages.size());
            EXPECT_TRUE(std::filesystem::exists(dir / "Work/Demo.dsp"));
        }
    }
}

// File system conditions that only root can make on Linux: a small file system
// that fills up, the immutable flag on a file or folder, and a file that opens
// but cannot be read. Each is undone when its object goes; a test skips itself
// where the condition cannot be made.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace testing_support {

inline bool Shell(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A 64 KiB file system mounted on a folder of the test.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string &folder) : m_folder(folder)
    {
        m_mounted = Shell("mount -t tmpfs -o size=64k tmpfs '" + folder + "'");
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            Shell("umount '" + m_folder + "'");
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted;
};

// The immutable flag: a file that cannot be replaced, or a folder in which
// nothing can be created, removed or renamed while its files can be written.
class Immutable {
public:
    explicit Immutable(const std::string &path) : m_path(path) { m_set = Shell("chattr +i '" + path + "'"); }
    ~Immutable()
    {
        if (m_set)
            Shell("chattr -i '" + m_path + "'");
    }
    bool Set() const { return m_set; }

private:
    std::string m_path;
    bool m_set;
};

// A regular file whose every read fails with an input/output error: the
// memory of this process from address 0, mounted over an existing file.
class UnreadableFile {
public:
    explicit UnreadableFile(const std::string &path) : m_path(path)
    {
        m_mounted = Shell("mount --bind /proc/" + std::to_string(getpid()) + "/mem '" + path + "'");
    }
    ~UnreadableFile()
    {
        if (m_mounted)
            Shell("umount '" + m_path + "'");
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted;
};

}  // namespace testing_support

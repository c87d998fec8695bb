// A fresh temporary folder for one test, with helpers to build and read file trees in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace testing_support {

namespace fs = std::filesystem;

// Makes a unique folder below the system's temporary folder and removes it,
// with everything in it, when the test ends. Paths are plain ANSI texts.
class TempFolder {
public:
    TempFolder()
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string stem = std::string("tamberlux-") + (info ? info->name() : "test");
        for (char &c : stem)
            if (!isalnum((unsigned char)c) && c != '-')
                c = '-';
        fs::path base = fs::temp_directory_path();
        for (int i = 0;; ++i) {
            fs::path candidate = base / (stem + "-" + std::to_string(i));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                m_path = fs::absolute(candidate);
                break;
            }
            if (i > 10000)
                throw std::runtime_error("no temporary folder");
        }
    }
    ~TempFolder()
    {
        std::error_code error;
        // Read-only items would keep the removal from deleting them.
        for (auto it = fs::recursive_directory_iterator(m_path, error); !error && it != fs::end(it);
             it.increment(error))
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
        fs::remove_all(m_path, error);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // The folder's path in the system's own form, without a trailing separator.
    std::string Path() const { return m_path.string(); }
    // A path below the folder; `rel` uses '/' and is turned into the system's separator.
    std::string operator/(const std::string &rel) const { return (m_path / fs::path(rel).make_preferred()).string(); }

    void Write(const std::string &rel, const std::string &bytes) const
    {
        fs::path p = m_path / fs::path(rel).make_preferred();
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize)bytes.size());
    }
    void MakeFolder(const std::string &rel) const { fs::create_directories(m_path / fs::path(rel).make_preferred()); }
    std::string Read(const std::string &rel) const { return ReadFile(*this / rel); }

    static std::string ReadFile(const std::string &path)
    {
        std::ifstream in(fs::path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Every file and folder below the folder: relative path ('/'-separated,
    // folders ending in '/') to contents (empty for folders).
    std::map<std::string, std::string> Tree() const
    {
        std::map<std::string, std::string> tree;
        for (auto &entry : fs::recursive_directory_iterator(m_path)) {
            std::string rel = fs::relative(entry.path(), m_path).generic_string();
            if (entry.is_directory())
                tree[rel + "/"] = "";
            else
                tree[rel] = ReadFile(entry.path().string());
        }
        return tree;
    }

private:
    fs::path m_path;
};

}  // namespace testing_support

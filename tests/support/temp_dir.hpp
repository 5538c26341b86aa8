#pragma once
// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes.

#include <filesystem>
#include <string>

namespace skarvelons::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Path of a file inside, as text.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace skarvelons::test

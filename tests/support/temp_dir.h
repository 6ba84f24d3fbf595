#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace drv::test {

// A fresh directory under the system's temporary directory, removed with its content
// on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to the file `name` inside the directory and returns its path.
  std::filesystem::path writeFile(std::string_view name, std::string_view content) const;
  // The whole content of a file, empty when it cannot be read.
  static std::string readFile(const std::filesystem::path& path);

 private:
  std::filesystem::path path_;
};

}  // namespace drv::test

/*
 * Makes a uniquely named directory with mkdtemp, which fills in the XXXXXX in place. Removes the
 * whole tree on destruction, ignoring errors so the destructor never throws. writeFile creates any
 * parent directories that a name such as "a/b.txt" contains.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace drv::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "drv-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::writeFile(std::string_view name, std::string_view content) const {
  const auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  // Binary mode writes the bytes unchanged and truncates any earlier file of that name.
  std::ofstream out(file, std::ios::binary);
  out << content;
  return file;
}

std::string TempDir::readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace drv::test

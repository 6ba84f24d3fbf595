#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

namespace drv::test {

// Makes regular files of this process full at `bytes` for its lifetime, as a disk that runs
// out of room: a write that crosses the limit stops there (a line cut short), and further
// writes fail with EFBIG. SIGXFSZ, which would end the process, is ignored meanwhile. The
// destructor gives the room back.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(off_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit savedLimit_{};
  struct sigaction savedAction_ {};
};

}  // namespace drv::test

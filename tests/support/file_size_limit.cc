/*
 * Ignores SIGXFSZ and lowers the soft RLIMIT_FSIZE, keeping both previous settings, which the
 * destructor restores in reverse order.
 */
#include "support/file_size_limit.h"

#include <cerrno>
#include <stdexcept>

#include "base/errno_text.h"

namespace drv::test {

FileSizeLimit::FileSizeLimit(off_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  if (::sigaction(SIGXFSZ, &ignore, &savedAction_) != 0 ||
      ::getrlimit(RLIMIT_FSIZE, &savedLimit_) != 0)
    throw std::runtime_error("file size limit: " + errnoText(errno));
  rlimit lowered = savedLimit_;
  // Only the soft limit changes; the unchanged hard limit lets the destructor raise it again.
  lowered.rlim_cur = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
    throw std::runtime_error("setrlimit: " + errnoText(errno));
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
  ::sigaction(SIGXFSZ, &savedAction_, nullptr);
}

}  // namespace drv::test

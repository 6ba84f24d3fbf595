#pragma once

#include <mutex>
#include <string_view>

namespace drv {

// The one writer of a descriptor that takes lines: standard output, standard error (which
// the log, the console's reports of failed writes and the exit's error line all share) or
// the log file. It keeps lines whole whoever writes them and however the descriptor was
// handed over:
// - one writer's turn at a time, so lines from several threads never mix;
// - a descriptor in non-blocking mode is waited for when full, not given up on;
// - a line cut short by a failed write (a full disk) is never joined by the next one,
//   which starts with a line feed instead, so the fragment stays a line of its own.
// A write that fails is not retried; its bytes are lost, and the caller decides whether
// that matters.
class LineWriter {
 public:
  // One writer's turn at the descriptor; nobody else writes until it ends.
  class Turn {
   public:
    // Writes all of `bytes`, after the line feed that ends a line cut short when this is
    // the turn's first write. Returns 0, or the errno of the write that failed; the bytes
    // written before it stay.
    int write(std::string_view bytes);

   private:
    friend class LineWriter;
    explicit Turn(LineWriter& writer) : writer_(writer), lock_(writer.mutex_) {}

    LineWriter& writer_;
    std::scoped_lock<std::mutex> lock_;
    bool hasWritten_ = false;
  };

  // `fd` is not owned. `isAtLineStart` says whether what the descriptor already holds ends
  // with a line feed (or is empty).
  explicit LineWriter(int fd, bool isAtLineStart = true) : fd_(fd), isAtLineStart_(isAtLineStart) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  int fd() const { return fd_; }

  // Waits for the turn, which lasts as long as the returned object.
  Turn startTurn() { return Turn(*this); }
  // Writes `lines`, ending with a line feed, in one turn: 0, or the errno of the failure.
  int writeLines(std::string_view lines) { return startTurn().write(lines); }

 private:
  int fd_;
  std::mutex mutex_;    // held by the current turn
  bool isAtLineStart_;  // the last byte that went out was a line feed; guarded by mutex_
};

// The process's standard output and standard error, shared by all their writers.
LineWriter& standardOutput();
LineWriter& standardError();

}  // namespace drv

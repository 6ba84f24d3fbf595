// The standard streams a controller may hand over besides plain blocking pipes: closed
// descriptors and non-blocking pipes. The driver must neither mistake them for the end of
// its input nor lose or cut a line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/errno_text.h"
#include "base/unique_fd.h"
#include "e2e/driver_fixture.h"
#include "support/lines.h"

namespace drv::test {
namespace {

// A file system of a few pages that the test can fill and empty: a tmpfs mounted on a fresh
// directory for the test's lifetime. Mounting needs root (CAP_SYS_ADMIN); where it is
// refused, mountError() says why.
class SmallFileSystem {
 public:
  SmallFileSystem() {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
      mountError_ = errno;
  }
  ~SmallFileSystem() {
    if (mountError_ == 0)
      ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  int mountError() const { return mountError_; }
  const std::filesystem::path& path() const { return dir_.path(); }

  // Fills every page but one with the file `filler`, which can be removed to give them back.
  void fillAllButOnePage(const std::filesystem::path& filler) const {
    const UniqueFd file(::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.isOpen()) << errnoText(errno);
    const std::string page(4096, '.');
    off_t size = 0;
    for (ssize_t written; (written = ::write(file.get(), page.data(), page.size())) > 0;)
      size += written;
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(file.get(), size - static_cast<off_t>(page.size())), 0);
  }

 private:
  TempDir dir_;
  int mountError_ = 0;
};

using StandardStreamsTest = DriverTest;

TEST_F(StandardStreamsTest, ClosedInputIsAnEmptyOne) {
  start({}, kConfig, Log::ToStderr, {.closedDescriptors = {0}});
  EXPECT_EQ(waitForExit(), 1);
  const std::string err = stderrText();
  EXPECT_NE(err.find("Error: A service has finished unexpectedly."), std::string::npos) << err;
  EXPECT_NE(err.find("InputReaderService"), std::string::npos) << err;
}

// A closed output or error descriptor must not be taken over by a file the driver opens,
// such as its log file, which would then get what belongs to the controller or the user.
TEST_F(StandardStreamsTest, ClosedOutputOrErrorTakesNoneOfTheDriversFiles) {
  server_.respondToQueryItem("status", [] {
    FakeHttpServer::Response response;
    response.body = statusBody({{0, 1}});
    return response;
  }());
  struct Case {
    int fd;
    const char* stray;  // what the driver writes there, at the start of a line
  };
  const Case cases[] = {
      {1, R"({"type":"info")"},  // the first message
      {2, "Error: "},            // the end of input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fd);
    const std::size_t polls = server_.requests().size();
    start({"-w", "false", "-i", "0"}, kConfig, Log::ToFile, {.closedDescriptors = {c.fd}});
    ASSERT_TRUE(server_.waitForRequest(polls + 2));  // the info message is out
    EXPECT_EQ(finish(), 1);
    const std::string log = logText();
    EXPECT_TRUE(log.starts_with("["));
    EXPECT_EQ(log.find(std::string("\n") + c.stray), std::string::npos) << log;
  }
}

TEST_F(StandardStreamsTest, NonBlockingInputIsWaitedFor) {
  server_.respondToQueryItem("status", [] {
    FakeHttpServer::Response response;
    response.body = statusBody({});
    return response;
  }());
  start({}, kConfig, Log::ToStderr, {.nonBlockingDescriptors = {0}});
  // Nothing has been written yet when the driver first reads.
  ASSERT_TRUE(
      driver().waitForStderr("Waiting for message on stdin", ProcessRunner::after(kTimeout)));
  ASSERT_TRUE(writeLine(R"({"type":"info"})"));
  EXPECT_TRUE(nextLine().starts_with(R"({"type":"info")"));
  // The poll shows the info has been handled; the reader waits again on an empty pipe.
  ASSERT_TRUE(server_.waitForRequest(1));
  ASSERT_TRUE(writeLine(R"({"type":"call","data":{"lift_id":"A","floor":1}})"));
  EXPECT_EQ(nextLine(), kNotImplementedLine);
  EXPECT_EQ(finish(), 1);  // only now is the input at its end
}

// A message far larger than the pipe meets a controller that is not reading yet: the driver
// waits for room instead of cutting the line, and the next message starts a line of its own.
TEST_F(StandardStreamsTest, NonBlockingOutputGetsEveryMessageWhole) {
  start({}, kConfig, Log::ToFile, {.nonBlockingDescriptors = {1}});
  // The error reply quotes the unknown type, a megabyte long.
  const std::string type(std::size_t{1} << 20, 'x');
  ASSERT_TRUE(writeLine(R"({"type":")" + type + R"("})"));
  ASSERT_TRUE(writeLine(R"({"type":"call","data":{"lift_id":"A","floor":1}})"));
  const std::string error = nextLine();
  EXPECT_TRUE(error.starts_with(R"({"type":"error","data":")")) << error.substr(0, 80);
  EXPECT_TRUE(error.ends_with(type + R"("})")) << error.size();
  EXPECT_EQ(nextLine(), kNotImplementedLine);
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(stderrText().find("Couldn't write"), std::string::npos);
}

// A non-blocking standard error whose reader comes late: the driver waits for room, so every
// record arrives whole and the exit's error line comes last.
TEST_F(StandardStreamsTest, NonBlockingErrorReadLateGetsEveryLineWhole) {
  start({"--log-level", "info", "-i", "3600"}, kConfig, Log::ToStderr,
        {.nonBlockingDescriptors = {2}, .readsStderrLate = true});
  // Each line is logged whole ("Received input"), far longer than the pipe holds.
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i)
    lines.push_back(R"({"type":"call","data":{"lift_id":"A","floor":1},"pad":")" +
                    std::to_string(i) + std::string(10'000, 'x') + R"("})");
  std::string errText;
  std::optional<int> status;
  {
    // The driver reads on only as fast as its records leave, so the lines go from a thread.
    std::jthread controller([&] {
      for (const auto& line : lines)
        writeLine(line);
      driver().closeInput();
    });
    EXPECT_TRUE(driver().waitUntilStderrIsFull(ProcessRunner::after(kTimeout)));
    errText = driver().readAllStderr(ProcessRunner::after(kTimeout));
    status = waitForExit();
    if (!status)
      driver().sendSignal(SIGKILL);  // lets the controller thread end
  }
  EXPECT_EQ(status, 1);

  const std::vector<std::string> errLines = linesOf(errText);
  ASSERT_EQ(errLines.size(), lines.size() + 1)
      << errText.size() << " bytes, ending "
      << errText.substr(errText.size() - std::min<std::size_t>(errText.size(), 120));
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(errLines[i].ends_with(" message=" + lines[i] + " [tarvik_lift_drv] Received input"))
        << i << ": " << errLines[i].substr(0, 120) << "..." << errLines[i].size();
  EXPECT_EQ(errLines.back(),
            "Error: A service has finished unexpectedly. Service: InputReaderService");
}

// Standard output on a file system that runs out of room and gets room back: the message
// being written when the room ran out is cut, and the next one starts a line of its own
// rather than finishing the fragment's line (which the controller could not parse).
TEST_F(StandardStreamsTest, OutputThatRunsOutOfRoomKeepsACutMessageOnALineOfItsOwn) {
  const SmallFileSystem fileSystem;
  if (fileSystem.mountError() != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << errnoText(fileSystem.mountError());
  const auto output = fileSystem.path() / "stdout.jsonl";
  const auto filler = fileSystem.path() / "filler";
  fileSystem.fillAllButOnePage(filler);
  // Lift A moves between two floors at every poll, so every poll writes a "state" line.
  const auto polls = std::make_shared<std::atomic<int>>(0);
  server_.setHandler([polls](const FakeHttpServer::Request&) {
    FakeHttpServer::Response response;
    response.body = statusBody({{0, 1 + ++*polls % 2}});
    return response;
  });
  const std::string states[] = {stateLine("A", 0, "STOPPED", "DOOR_CLOSED"),
                                stateLine("A", 1, "STOPPED", "DOOR_CLOSED")};

  start({"-w", "false", "-i", "0"}, kConfig, Log::ToFile, {.outputFile = output});
  ASSERT_TRUE(driver().waitForStderr("Couldn't write to standard output: No space left on device",
                                     ProcessRunner::after(kTimeout)));
  const std::string full = TempDir::readFile(output);
  ASSERT_FALSE(full.ends_with('\n')) << "no message was cut: " << full.size() << " bytes";
  std::filesystem::remove(filler);
  // Two polls after this one have written their states by the time the third arrives.
  ASSERT_TRUE(server_.waitForRequest(server_.requests().size() + 3));
  EXPECT_EQ(finish(), 1);

  const std::string text = TempDir::readFile(output);
  ASSERT_TRUE(text.starts_with(full));
  EXPECT_EQ(text.substr(full.size(), 1), "\n");
  std::vector<std::string> after = linesOf(text.substr(full.size() + 1));
  // The end of input may cancel a poll in flight, which the poller reports as its last line.
  if (!after.empty() && after.back() == errorLine("The operation was cancelled"))
    after.pop_back();
  EXPECT_GE(after.size(), 2u);
  for (const std::string& line : after)
    EXPECT_TRUE(line == states[0] || line == states[1]) << line;
}

}  // namespace
}  // namespace drv::test

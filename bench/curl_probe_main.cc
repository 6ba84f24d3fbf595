// curl_probe: the smallest program that does the driver's HTTP work, as a floor for the
// driver's start-up time and memory. It makes `count` GET requests of `url` on one easy
// handle, prints "done" and waits for the end of its input, so that its peak memory can
// be read while it still runs.
//
//   curl_probe <url> <authorization> <count>

#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "direct_client.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("Usage: curl_probe <url> <authorization> <count>\n", stderr);
    return 64;
  }
  try {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    drv::bench::DirectClient client(argv[1], argv[2]);
    for (int i = std::stoi(argv[3]); i > 0; --i)
      client.get();
    std::fputs("done\n", stdout);
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}

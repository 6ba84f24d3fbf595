// curl_probe: the smallest program that does the driver's HTTP work: libcurl, one easy
// handle that keeps its connection open, the driver's own headers. driver_bench runs it as
// the direct libcurl loop beside the driver and as the floor for the driver's start-up time
// and peak memory. It repeats one GET of `url`: each line of its standard input is a count
// of requests to make, answered with "done" once they are made; "forever" makes them until
// the process is killed. It ends with its input.
//
//   curl_probe <url> <authorization>

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "direct_client.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: curl_probe <url> <authorization>\n", stderr);
    return 64;
  }
  try {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    drv::bench::DirectClient client(argv[1], argv[2]);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
      if (std::strcmp(line, "forever\n") == 0) {
        while (true)
          client.get();
      }
      for (long i = std::stol(line); i > 0; --i)
        client.get();
      std::fputs("done\n", stdout);
      std::fflush(stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}

// The limit for the log scan benchmark: reads a file in 16 KiB blocks and counts its carriage
// returns with memchr, the least work any line-by-line scan of the file has to do. With "lf"
// it counts line feeds instead, the line ends of a binkd log.
//
//   kestrane_bench_count_cr <file> [lf]
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "lf") == 0)) {
    std::fprintf(stderr, "usage: %s <file> [lf]\n", argv[0]);
    return 2;
  }
  const int line_end = argc == 3 ? '\n' : '\r';
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::array<char, 16384> block{};
  unsigned long long count = 0;
  ssize_t got = 0;
  while ((got = read(fd, block.data(), block.size())) > 0) {
    const char* at = block.data();
    const char* const end = block.data() + got;
    while (const void* cr = std::memchr(at, line_end, static_cast<std::size_t>(end - at))) {
      ++count;
      at = static_cast<const char*>(cr) + 1;
    }
  }
  close(fd);
  if (got < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%llu\n", count);
  return 0;
}

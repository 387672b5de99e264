// The inbound scan on a busy host: 5,000 files in the inbound directory and 50 safe list
// masks. The scan makes one directory search per mask; the host answers them all from one
// listing of the directory. Measured against listing the directory once per mask, both with
// a plain opendir/readdir/fstatat loop and with a fresh host machine for every mask, and
// both must give the same records in the same order.
//
//   kestrane_bench_inbound_scan [runs]     (at least 5; 9 by default)
//
// Prints the median time of each way and the ratio of the scan to each of the others.
#include "check/inbound_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "check/safe_list.h"
#include "platform/dos_wildcard.h"
#include "platform/posix_dos.h"
#include "run/console.h"
#include "run/settings.h"

namespace {

namespace fs = std::filesystem;
using kestrane::check::EntryNumber;
using kestrane::check::InboundTable;
using kestrane::check::SafeList;

constexpr int kFiles = 5000;

// A nodelist segment name, NODEDIFF.A00 to NODEDIFF.A99.
std::string Segment(int number) {
  const int n = number % 100;
  return "NODEDIFF.A" + std::string(1, static_cast<char>('0' + n / 10)) +
         static_cast<char>('0' + n % 10);
}

// 50 masks: the seven ARCmail days, mail packets, file echo announcements, archives of
// several kinds and nodelist segments, as a hub's safe list has them.
std::vector<std::string> SafeListLines() {
  std::vector<std::string> lines = {"ARCMAIL 2:250/1 2 3", "*.PKT 2:250/1", "*.TIC 2:250/1"};
  const char* const kArchives[] = {"ZIP", "ARJ", "LZH", "RAR", "ARC", "PAK", "ZOO", "LHA"};
  for (const char* ext : kArchives) {
    lines.push_back(std::string("*.") + ext + " 2:250/1 2");
  }
  for (int i = 0; lines.size() + 6 < 50; ++i) {
    lines.push_back(Segment(i) + " 2:250/1");
  }
  return lines;
}

// The files: bundles, packets, announcements, archives, segments, and some no mask names.
void MakeInbound(const fs::path& dir) {
  const char* const kExtensions[] = {"MO0", "TU1", "WE2", "TH3", "FR4", "SA5", "SU6", "PKT",
                                     "TIC", "ZIP", "ARJ", "LZH", "RAR", "ARC", "PAK", "ZOO",
                                     "LHA", "A07", "A23", "TXT", "REQ", "FLO", "BSY", "MSG"};
  fs::create_directories(dir);
  for (int i = 0; i < kFiles; ++i) {
    std::string name = Segment(i);
    if (i >= 40) {
      // Distinct 8-digit stems in a scattered order, as the mailer's bundles come.
      char stem[16];
      std::snprintf(stem, sizeof stem, "%08X", (0x00A00000 + i * 7919 % 1000003) & 0x0FFFFFFF);
      name = std::string(stem) + "." + kExtensions[i % std::size(kExtensions)];
    }
    const fs::path path = dir / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    const std::string content(static_cast<std::size_t>(i % 97), 'x');
    if (fd < 0 || ::write(fd, content.data(), content.size()) < 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    ::close(fd);
  }
}

struct Record {
  std::string name;
  EntryNumber entry;
  std::int64_t size;
  bool operator==(const Record&) const = default;
};

std::vector<Record> RecordsOf(const InboundTable& table) {
  std::vector<Record> records;
  for (const auto& file : table.Files) {
    records.push_back({file.Name, file.EntryIndex, file.Size});
  }
  return records;
}

// The console lines of the scan go to /dev/null while it runs, so only the scan is timed.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

// The scan as the program runs it: one host machine for the run.
std::vector<Record> ScanOnce(const kestrane::run::Settings& settings, const SafeList& safe_list) {
  InboundTable table;
  {
    QuietStdout quiet;
    kestrane::platform::PosixDos dos;
    kestrane::run::Console console(dos);
    kestrane::check::ScanInbound(dos, console, settings, safe_list, table);
  }
  return RecordsOf(table);
}

// The same searches with a fresh host machine for each mask, so each lists the directory.
std::vector<Record> ScanWithFreshMachines(const kestrane::run::Settings& settings,
                                          const SafeList& safe_list) {
  InboundTable table;
  for (EntryNumber e = 1; e <= safe_list.EntryCount(); ++e) {
    kestrane::platform::PosixDos dos;
    const std::string pattern = settings.InboundDir.str() + "\\" + safe_list.Entry(e).Mask.str();
    kestrane::platform::FoundEntry found;
    kestrane::platform::DosError result =
        dos.FindFirst(pattern, kestrane::platform::kArchive, found);
    while (result == kestrane::platform::kNoError) {
      kestrane::check::InboundFile file;
      file.Name = found.Name;
      file.EntryIndex = e;
      file.Size = found.Size;
      file.RegularFile = found.RegularFile;
      file.HostName = found.HostName;
      table.Files.push_back(std::move(file));
      result = dos.FindNext(found);
    }
  }
  return RecordsOf(table);
}

// A plain listing per mask: readdir, fstatat for the kind and size, the 8.3 match, and the
// names in byte order as the host search gives them.
std::vector<Record> ListPerMask(const fs::path& dir, const SafeList& safe_list) {
  std::vector<Record> records;
  for (EntryNumber e = 1; e <= safe_list.EntryCount(); ++e) {
    const std::string_view mask = safe_list.Entry(e).Mask.view();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
      std::perror(dir.c_str());
      std::exit(1);
    }
    std::vector<Record> found;
    while (const dirent* entry = ::readdir(d)) {
      const std::string_view name = entry->d_name;
      if (name.starts_with('.')) {
        continue;  // ".", ".." and hidden files
      }
      struct stat st {};
      if (::fstatat(::dirfd(d), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
        continue;
      }
      if (kestrane::platform::MatchesDosPattern(name, mask)) {
        found.push_back({std::string(name), e, static_cast<std::int64_t>(st.st_size)});
      }
    }
    ::closedir(d);
    std::sort(found.begin(), found.end(),
              [](const Record& a, const Record& b) { return a.name < b.name; });
    records.insert(records.end(), found.begin(), found.end());
  }
  return records;
}

double Milliseconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = std::max(5, argc > 1 ? std::atoi(argv[1]) : 9);
  char pattern[] = "/tmp/kestrane-bench-inbound-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path top = pattern;
  const fs::path inbound = top / "INBOUND";
  MakeInbound(inbound);

  kestrane::run::SafeListLines lines;
  for (const std::string& line : SafeListLines()) {
    lines.emplace_back(line);
  }
  SafeList safe_list;
  kestrane::check::BuildSafeList(lines, safe_list);
  kestrane::run::Settings settings;
  settings.InboundDir = inbound.string();

  // The same records, in the same order, every way.
  const std::vector<Record> expected = ListPerMask(inbound, safe_list);
  const bool same = ScanOnce(settings, safe_list) == expected &&
                    ScanWithFreshMachines(settings, safe_list) == expected;

  std::vector<double> scan, fresh, plain;
  for (int run = 0; run < runs; ++run) {
    // Paired runs, the order turned every time, so drift in the machine's load hits all.
    const auto time_scan = [&] {
      scan.push_back(Milliseconds([&] { ScanOnce(settings, safe_list); }));
    };
    const auto time_fresh = [&] {
      fresh.push_back(Milliseconds([&] { ScanWithFreshMachines(settings, safe_list); }));
    };
    const auto time_plain = [&] {
      plain.push_back(Milliseconds([&] { ListPerMask(inbound, safe_list); }));
    };
    if (run % 2 == 0) {
      time_scan();
      time_fresh();
      time_plain();
    } else {
      time_plain();
      time_fresh();
      time_scan();
    }
  }
  fs::remove_all(top);

  std::printf("inbound scan: %d files, %zu masks, %zu records, %d runs each\n", kFiles,
              safe_list.EntryCount(), expected.size(), runs);
  std::printf("  same records in the same order: %s\n", same ? "yes" : "NO");
  std::printf("  ScanInbound (one host machine)      median %8.3f ms\n", Median(scan));
  std::printf("  fresh host machine per mask         median %8.3f ms\n", Median(fresh));
  std::printf("  opendir/readdir/fstatat per mask    median %8.3f ms\n", Median(plain));
  std::printf("  ratio scan / listing per mask (plain)  %.3f (target <= 0.1)\n",
              Median(scan) / Median(plain));
  std::printf("  ratio scan / listing per mask (fresh)  %.3f (target <= 0.1)\n",
              Median(scan) / Median(fresh));
  return same ? 0 : 1;
}

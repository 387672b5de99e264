/*
 * Makes test packets and bundles by running crashwrite and zip through the shell.
 * MissingPacketTools is the probe to call first; WritePacket and ZipFiles report a failed command
 * as an empty path or false, and ZipFiles can bundle the paths that WritePacket returned.
 */
#include "support/peer_files.h"

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace kestrane::testing {

namespace fs = std::filesystem;

std::string MissingPacketTools() {
  for (const char* tool : {"crashwrite", "zip"}) {
    std::string probe = "command -v ";
    probe.append(tool).append(" >/dev/null");
    // crashwrite is probed first, so it is the one named when both are missing.
    if (RunShell(probe).ExitCode != 0) {
      std::string missing = tool;
      return missing.append(" is not installed (apt-get install crashmail zip)");
    }
  }
  return {};
}

fs::path WritePacket(const fs::path& dir, const std::string& name, const std::string& from,
                     const std::string& password) {
  // crashwrite names its packet by the clock: each gets a folder of its own.
  const TempDir work;
  WriteFile(work / "text.txt", "A message from " + from + "\n");
  std::string command = "crashwrite DIR ";
  command.append(ShellQuote(work.path().string()))
      .append(" FROMADDR ")
      .append(ShellQuote(from))
      .append(" TOADDR 2:250/10 TEXT ")
      .append(ShellQuote((work / "text.txt").string()))
      .append(" PKTFROMADDR ")
      .append(ShellQuote(from))
      .append(" PKTTOADDR 2:250/10");
  if (!password.empty()) {
    command.append(" PASSWORD ").append(ShellQuote(password));
  }
  if (RunShell(command + " >/dev/null 2>&1").ExitCode != 0) {
    return {};
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(work.path())) {
    if (entry.path().extension() == ".pkt") {
      const fs::path target = dir / name;
      // The copy must happen before the return, as work's destructor removes the folder crashwrite
      // wrote to. This form of copy_file throws when it fails, so a target that cannot be written
      // does not show as an empty path.
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
      return target;
    }
  }
  return {};
}

bool ZipFiles(const fs::path& dir, const std::string& name, const std::vector<fs::path>& files) {
  // zip adds to an archive that already exists at the path, so entries of an older one would stay
  // in it.
  std::string command = "zip -q -j ";
  command.append(ShellQuote((dir / name).string()));
  for (const fs::path& file : files) {
    command.append(" ").append(ShellQuote(file.string()));
  }
  return RunShell(command + " >/dev/null 2>&1").ExitCode == 0;
}

}  // namespace kestrane::testing

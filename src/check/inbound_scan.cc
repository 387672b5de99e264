#include "check/inbound_scan.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "run/run_end.h"

namespace kestrane::check {

InboundFile& InboundTable::File(std::size_t number) {
  if (number < 1 || number > Files.size()) {
    std::abort();
  }
  return Files[number - 1];
}

const InboundFile& InboundTable::File(std::size_t number) const {
  if (number < 1 || number > Files.size()) {
    std::abort();
  }
  return Files[number - 1];
}

void ScanInbound(platform::Dos& dos, run::Console& console, const run::Settings& settings,
                 const SafeList& safe_list, InboundTable& table) {
  console.WriteLine("Checking " + settings.InboundDir.str() + "......");
  console.WriteLine();
  for (EntryNumber e = 1; e <= safe_list.EntryCount(); ++e) {
    // The directory exactly as configured and one backslash, nothing taken away.
    const std::string pattern = settings.InboundDir.str() + "\\" + safe_list.Entry(e).Mask.str();
    platform::FoundEntry found;
    // The archive attribute finds every ordinary file, read-only or not, and never a
    // hidden file or a directory. No match just means this mask found nothing; but a
    // directory that is not there or cannot be listed (a drive variable missing under cron)
    // would check nothing and end as if all were well, so it ends the run instead.
    platform::DosError result = dos.FindFirst(pattern, platform::kArchive, found);
    if (result == platform::kPathNotFound || result == platform::kAccessDenied) {
      run::RaiseRunTimeError(result);
    }
    while (result == platform::kNoError) {
      InboundFile file;
      file.Name = found.Name;
      file.EntryIndex = e;
      file.Size = found.Size;
      file.RegularFile = found.RegularFile;
      file.HostName = found.HostName;
      table.Files.push_back(std::move(file));
      result = dos.FindNext(found);
    }
  }
}

}  // namespace kestrane::check

#include "logscan/binkd_name_filter.h"

#include "logscan/binkd_line.h"
#include "logscan/byte_search.h"

namespace kestrane::logscan {

namespace {

// A name as the inbound holds it: of a path, the part after its last "\\", "/" or ":".
std::string_view LastComponent(std::string_view path) {
  return binkd::Tail(path, AfterLastOf(path, '/', '\\', ':'));
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\' || c == ':';
}

}  // namespace

bool BinkdNameFilter::NamesRecord(std::string_view name) const {
  if (names_->NamesAny(name)) {
    return true;
  }
  const std::size_t last = AfterLastOf(name, '/', '\\', ':');
  return last != 0 && names_->NamesAny(binkd::Tail(name, last));
}

void BinkdNameFilter::CountEntry(std::uint64_t pid, std::string_view name) {
  if (names_ != nullptr && !NamesRecord(name)) {
    NameCounts& counts = counts_[pid];
    const auto found = counts.find(name);
    if (found == counts.end()) {
      counts.emplace(name, 1);
    } else {
      ++found->second;
    }
  }
}

bool BinkdNameFilter::WantStored(std::uint64_t pid, std::string_view name, std::string_view path) {
  if (NamesRecord(name)) {
    return true;
  }
  // A renamed entry gives PATH's last component; one stored as sent gives the name itself,
  // which names no record, so the one test covers both. Most files keep the name they were
  // sent by, which then ends PATH after a separator: PATH's last component is the name's,
  // which names none, and no search for it runs.
  const bool as_sent = path.size() > name.size() && path.ends_with(name) &&
                       IsSeparator(path[path.size() - name.size() - 1]);
  const bool may_name = !as_sent && !path.empty() && names_->NamesAny(LastComponent(path));
  if (!may_name && counts_.empty()) {
    return false;
  }
  const auto session = may_name ? counts_.try_emplace(pid).first : counts_.find(pid);
  if (session == counts_.end()) {
    return false;
  }
  NameCounts& counts = session->second;
  const auto found = counts.find(name);
  if (found != counts.end()) {
    ++found->second;
    return true;
  }
  if (!may_name) {
    return false;
  }
  counts.emplace(name, 1);
  return true;
}

bool BinkdNameFilter::WantReceived(std::uint64_t pid, std::string_view name) {
  if (NamesRecord(name)) {
    return true;
  }
  if (counts_.empty()) {
    return false;
  }
  const auto session = counts_.find(pid);
  if (session == counts_.end()) {
    return false;
  }
  NameCounts& counts = session->second;
  const auto found = counts.find(name);
  if (found == counts.end()) {
    return false;
  }
  if (--found->second == 0) {
    counts.erase(found);
    if (counts.empty()) {
      counts_.erase(session);
    }
  }
  return true;
}

}  // namespace kestrane::logscan

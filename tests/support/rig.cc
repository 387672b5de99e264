/*
 * Sets up the folders and settings of FdSystem and gives tests their shared steps: storing a
 * register row, catching the RunEnd that a step throws, and reading a file back. Both ReadAll
 * forms open the file themselves and leave the reading and closing to ReadAndClose; they differ in
 * how a failed open or read shows.
 */
#include "support/rig.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrane::testing {
namespace {

// What the open file gives, piece by piece, until its end or an error (left in code); the
// file is closed afterwards.
std::string ReadAndClose(platform::Dos& dos, platform::FileHandle handle, platform::DosError& code,
                         std::uint32_t piece) {
  std::string content;
  std::vector<char> buffer(piece);
  std::uint32_t done = 0;
  // Each read sets code, so after the loop it holds the last one's result. Success with 0 bytes is
  // the end of the file; bytes counted by a failed read are not appended.
  while ((code = dos.Read(handle, buffer.data(), piece, done)) == platform::kNoError && done > 0) {
    content.append(buffer.data(), done);
  }
  EXPECT_EQ(dos.Close(handle), platform::kNoError);
  return content;
}

}  // namespace

FdSystem::FdSystem() {
  dos.AddDirectory(kInbound);
  dos.AddDirectory(kBad);
  dos.AddDirectory(kNetPath);
  settings.InboundDir = kInbound;
  settings.BadDir = kBad;
  settings.NetPath = kNetPath;
  settings.LogFile = kLogPath;
  settings.StateFile = kStateFile;
}

std::string FdSystem::In(std::string_view name) {
  return std::string(kInbound) + "\\" + std::string(name);
}

std::string FdSystem::Bad(std::string_view name) {
  return std::string(kBad) + "\\" + std::string(name);
}

std::string FdSystem::Mail(int number) {
  // The number is not padded: 7 gives C:\FD\MAIL\7.MSG.
  return std::string(kNetPath) + "\\" + std::to_string(number) + ".MSG";
}

std::string CommitRow(platform::StateStore& store, std::string_view path,
                      platform::QuarantineRecord& row) {
  // An empty string means success, so the first step that returns words ends the sequence, and its
  // name is put before them.
  if (std::string error = store.Open(path, platform::StoreAccess::ReadWrite); !error.empty()) {
    return "Open: " + error;
  }
  if (std::string error = store.Begin(); !error.empty()) {
    return "Begin: " + error;
  }
  if (std::string error = store.Add(row); !error.empty()) {
    return "Add: " + error;
  }
  if (std::string error = store.Commit(); !error.empty()) {
    return "Commit: " + error;
  }
  return {};
}

run::RunEnd EndOf(const std::function<void()>& step) {
  try {
    // Only a RunEnd is caught; another exception passes on to the caller. ADD_FAILURE does not
    // leave the function, hence the default RunEnd returned after it.
    step();
  } catch (const run::RunEnd& end) {
    return end;
  }
  ADD_FAILURE() << "the run did not end";
  return {};
}

std::string ReadAll(platform::Dos& dos, std::string_view path, platform::DosError& code,
                    std::uint32_t piece) {
  platform::FileHandle handle = 0;
  code = dos.Open(path, platform::OpenMode::Read, handle);
  if (code != platform::kNoError) {
    return {};
  }
  return ReadAndClose(dos, handle, code, piece);
}

std::string ReadAll(platform::Dos& dos, std::string_view path, std::uint32_t piece) {
  platform::FileHandle handle = 0;
  if (dos.Open(path, platform::OpenMode::Read, handle) != platform::kNoError) {
    return "<not opened>";
  }
  // The code stays local: content cut short by a read error looks like a whole file here, so a
  // test of read errors needs the other overload.
  platform::DosError code = platform::kNoError;
  return ReadAndClose(dos, handle, code, piece);
}

}  // namespace kestrane::testing

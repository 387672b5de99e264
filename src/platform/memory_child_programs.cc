/*
 * Runs a child program on the in-memory machine: each command is noted, even a refused one, then
 * the path must name a file before the handler decides.
 */
#include "platform/child_programs.h"
#include "platform/memory_dos.h"

namespace kestrane::platform {

DosError MemoryChildPrograms::Execute(const ChildCommand& command) {
  runs_.push_back(command);
  std::uint8_t attributes = 0;
  if (command.ProgramPath.empty() ||
      dos_.GetAttributes(command.ProgramPath, attributes) != kNoError ||
      (attributes & (kDirectory | kVolumeLabel)) != 0) {
    return kFileNotFound;
  }
  dos_.RecordChild(command.ProgramPath);
  return handler_ ? handler_(command) : kNoError;
}

}  // namespace kestrane::platform

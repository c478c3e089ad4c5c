// Guards of the log as a whole (see log_guard.h). Placeholder until the packer lands.
#include "engine/log_guard.h"

namespace engine {

int16_t AnnounceLogInUse(std::string_view, LogGuard&) { return 0; }
int16_t ClaimLogAlone(std::string_view, LogGuard& guard) {
  guard.Exclusive = true;
  return 0;
}
void ReleaseLogGuard(LogGuard& guard) {
  if (guard.File.IsOpen()) FileClose(guard.File);
  guard.Exclusive = false;
}

std::string PackJournalName(std::string_view dataFileName) {
  std::string name(dataFileName);
  const auto slash = name.rfind('/');
  name.erase(slash == std::string::npos ? 0 : slash + 1);
  return name + "VRN5.PKJ";
}

bool PackSwitchPending(std::string_view) { return false; }

}  // namespace engine

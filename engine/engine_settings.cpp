// The process-wide engine settings.
#include "engine/engine_settings.h"

namespace engine {

EngineSettings& Settings() {
  static EngineSettings settings;
  return settings;
}

}  // namespace engine

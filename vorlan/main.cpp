// vorlan: the door program. It answers --help and --version, refuses an option it does
// not know (usage on standard error, exit code 2) and ignores any other argument
// (boards pass their own); see startup.h for the exit codes.

#include <cstdio>
#include <cstring>

#include "db/program_info.h"
#include "vorlan/startup.h"
#include "engine/file_seam.h"
#include "screen/terminal_colours.h"
#include "screen/screen_kit.h"

int main(int argc, char** argv) {
  door::AnswerInfoArguments(argc, argv, door::VorlanInfo);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (door::IsOption(argv[i])) door::RefuseOption(door::VorlanInfo, argv[i]);
  }
  const door::DoorEnvironment env = door::SystemEnvironment();
  // A door line talks code page 437 to the caller: the terminal must be set up for it
  // before anything is shown, so the mode letters are looked at first.
  const bool doorLine = door::ConfiguredAsDoor(env);
  vor::TerminalOptions options;
  options.doorMode = doorLine;
  vor::ScreenKit kit = vor::MakeTerminalScreen(options);
  door::Session session;
  session.ColourScreen = vor::TerminalShowsColours(env.GetEnv("TERM"), doorLine);
  door::DbLayer db;
  // A save waiting for another user's lock gives up on SIGHUP / SIGTERM, as key reads do.
  engine::SetLockWaitAbandon(vor::HangupSignalled);
  const int code = door::RunVorlan(session, db, kit, env);
  // What went wrong goes to standard error, after the terminal is itself again.
  vor::RestoreTerminal(kit);
  if (!session.WarningLine.empty())
    std::fprintf(stderr, "vorlan: %s\n", session.WarningLine.c_str());
  if (!session.FailureLine.empty())
    std::fprintf(stderr, "vorlan: %s\n", session.FailureLine.c_str());
  return code;
}

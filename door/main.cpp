// vorlan: the door program. No command-line arguments; see startup.h for the exit codes.

#include "door/program_info.h"
#include "door/startup.h"
#include "screen/terminal_colours.h"
#include "screen/screen_kit.h"

int main(int argc, char** argv) {
  door::AnswerInfoArguments(argc, argv, door::VorlanInfo);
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
  return door::RunVorlan(session, db, kit, env);
}

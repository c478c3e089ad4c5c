// vorpack: compacts the log in the current directory. No arguments but --help and
// --version (any other is refused: usage on standard error, exit code 2); exit code 0
// after a pack, 1 when it failed or was refused (packer.h).
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "db/db_layer.h"
#include "db/program_info.h"
#include "vorpack/packer.h"
#include "screen/screen_kit.h"
#include "screen/terminal_colours.h"

int main(int argc, char** argv) {
  door::AnswerInfoArguments(argc, argv, door::VorpackInfo);
  if (argc > 1) {
    if (door::IsOption(argv[1])) door::RefuseOption(door::VorpackInfo, argv[1]);
    door::RefuseUsage(door::VorpackInfo, std::string("unexpected argument '") + argv[1] + "'");
  }
  packer::PackerOptions options;
  // Without a terminal (cron, a script, a pipe) the console is plain lines on standard
  // output, and the screen is kept in memory only (nothing of it is sent anywhere).
  const bool plain = ::isatty(1) == 0;
  if (plain) options.PlainFd = 1;
  vor::ScreenKit kit = plain ? vor::MakeTestScreen() : vor::MakeTerminalScreen(vor::TerminalOptions{});
  const char* term = std::getenv("TERM");
  options.ColourScreen = vor::TerminalShowsColours(term ? term : "", false);
  door::DbLayer db;
  return packer::RunPacker(options, db, kit);
}

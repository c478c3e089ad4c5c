// vorpack: compacts the log in the current directory. No arguments but --help and
// --version (any other is refused: usage on standard error, exit code 2); exit code 0
// after a pack, 1 when it failed or was refused (packer.h).
#include <cstdlib>
#include <string>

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
  vor::TerminalOptions terminal;
  vor::ScreenKit kit = vor::MakeTerminalScreen(terminal);
  packer::PackerOptions options;
  const char* term = std::getenv("TERM");
  options.ColourScreen = vor::TerminalShowsColours(term ? term : "", false);
  door::DbLayer db;
  return packer::RunPacker(options, db, kit);
}

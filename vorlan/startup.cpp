/*
 * Carries a run from the memory check to its exit code. RunVorlan calls StartupInitialisation,
 * which fills the session from the configuration and then from either the drop file or the
 * environment, and RunSession then brackets the main menu loop with saving and restoring the
 * screen. The steps share Session and DbLayer, and each relies on what earlier ones left there:
 * the modes decide where the user key comes from, and the key has to exist before its digest.
 * Failures travel up as non-zero codes with FailureLine filled in where there is something to
 * tell, while a lost terminal and a read error after an open travel as exceptions.
 */
#include "vorlan/startup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <unistd.h>

#include "vorlan/config_file.h"
#include "vorlan/config_search.h"
#include "vorlan/drop_file.h"
#include "vorlan/entry_screen.h"
#include "vorlan/main_menu.h"
#include "vorlan/main_screen.h"
#include "db/program_info.h"
#include "vorlan/text_file.h"
#include "vorlan/timing_line.h"
#include "vorlan/user_key.h"
#include "engine/db_errors.h"
#include "engine/file_seam.h"
#include "screen/dates.h"
#include "screen/edit_commands.h"
#include "screen/file_search.h"
#include "screen/keys.h"

namespace door {

namespace {

// Serves both as the size probed in SystemEnvironment and as the limit in RunVorlan, so a
// successful probe passes exactly: 8192 < 8192 is false.
constexpr std::size_t kMemoBytesNeeded = 8192;
constexpr std::string_view kConfigName = "Vrn5s.CFG";

// The size test matters because resize would also lengthen a shorter text, padding it with null
// characters.
std::string Cut(std::string text, std::size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

// getcwd can fail, for instance when the folder was removed; "." then still stands for the current
// folder.
std::string CurrentFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

// Only prints; the callers wait for the key themselves and decide the result.
void NotEnoughMemory(vor::ScreenKit& kit) {
  PrintLine(kit, "\x07");
  PrintLine(kit, "Not enough memory to run program.");
  PrintLine(kit, "\x07");
  PrintLine(kit, "Press any key.");
}

}  // namespace

// The eleven extra editor commands, in the order they are installed.
void InstallEditorCommands(vor::ScreenKit& kit) {
  vor::AddLineEditCommand(kit, CmdPrevField, vor::KeyUp);
  vor::AddLineEditCommand(kit, CmdNextField, vor::KeyDown);
  vor::AddLineEditCommand(kit, CmdFirstField, vor::KeyHome);
  vor::AddLineEditCommand(kit, CmdLastField, vor::KeyEnd);
  vor::AddLineEditCommand(kit, CmdSave, vor::KeyCtrlEnter);
  vor::AddLineEditCommand(kit, CmdReadFile, vor::KeyCtrlR);
  vor::AddLineEditCommand(kit, CmdMemo, vor::KeyCtrlP);
  // The low byte of each key word is the character, 0x44 for D and 0x64 for d, so each letter
  // needs a binding for both cases.
  vor::AddPickCommand(kit, 14, 0x2044);  // D
  vor::AddPickCommand(kit, 15, 0x2064);  // d
  vor::AddPickCommand(kit, 16, 0x1950);  // P
  vor::AddPickCommand(kit, 17, 0x1970);  // p
}

// The base class is initialised before the members, so the message is built from path before the
// move into Path empties it.
FatalIoError::FatalIoError(std::string path, std::int16_t code)
    : std::runtime_error("I/O error " + std::to_string(code) + " reading " + path),
      Path(std::move(path)),
      Code(code) {}

DoorEnvironment SystemEnvironment() {
  DoorEnvironment env;
  env.GetEnv = [](std::string_view name) {
    // getenv needs a null-terminated name, which a string_view does not promise, hence the
    // temporary string.
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::string(v) : std::string();
  };
  env.FindConfigFile = [](std::string_view name) {
    const char* path = std::getenv("PATH");
    return FindConfigFile(name, vor::ProgramDirectory(), path ? path : "", SystemConfigDir());
  };
  env.ConfigFolders = [] {
    const char* path = std::getenv("PATH");
    return ConfigSearchFolders(CurrentFolder(), vor::ProgramDirectory(), path ? path : "",
                               SystemConfigDir());
  };
  // Tries one allocation and gives it back at once. The answer is 8192 or 0, not a true measure of
  // the largest block, which is enough for the one comparison made with it.
  env.LargestFreeBlock = [] {
    void* probe = ::operator new(kMemoBytesNeeded, std::nothrow);
    if (!probe) return std::size_t{0};
    ::operator delete(probe);
    return kMemoBytesNeeded;
  };
  return env;
}

namespace {
// Calling an empty std::function would throw, so an environment without a finder counts as having
// found nothing.
std::string FoundConfigPath(const DoorEnvironment& env) {
  return env.FindConfigFile ? env.FindConfigFile(kConfigName) : std::string();
}
// With nothing found, the bare name is returned, so that the read which follows fails by itself
// and supplies a reason.
std::string ConfigPath(const DoorEnvironment& env) {
  std::string path = FoundConfigPath(env);
  return path.empty() ? std::string(kConfigName) : path;
}
}  // namespace

// Applies the configuration to a throwaway Session, so the real one is untouched. A file that
// fails to open or read gives false without a message; ReadConfiguration reads it again later and
// reports the trouble.
bool ConfiguredAsDoor(const DoorEnvironment& env) {
  const TextFileRead file = ReadTextFile(ConfigPath(env));
  if (file.OpenCode != 0 || file.ReadCode != 0) return false;
  Session probe;
  ApplyConfiguration(probe, file.Bytes);
  return probe.DoorMode;
}

void PrintLine(vor::ScreenKit& kit, std::string_view text) { vor::ConsoleWriteLine(kit, text); }

namespace {

// The bell line, the failure lines and 2000 ms.
void StartupFailure(vor::ScreenKit& kit, std::initializer_list<std::string_view> lines) {
  PrintLine(kit, "\x07");
  for (std::string_view line : lines) PrintLine(kit, line);
  vor::Delay(kit, 2000);
}

// Reads a start-up file whole. When it cannot be opened: the bell line, the failure
// lines, 2000 ms, and the open's code (file tells why). A read error after the open is
// fatal.
std::int16_t ReadStartupFile(vor::ScreenKit& kit, const std::string& path,
                             std::initializer_list<std::string_view> failureLines,
                             TextFileRead& file) {
  // Filled in even on failure, since the callers build FailureLine from its OsError and
  // NotRegular.
  file = ReadTextFile(path);
  if (file.OpenCode != 0) {
    StartupFailure(kit, failureLines);
    return file.OpenCode;
  }
  if (file.ReadCode != 0) throw FatalIoError(path, file.ReadCode);
  return 0;
}

// "path: reason" for a start-up file that did not open.
std::string NotReadLine(const std::string& path, const TextFileRead& file) {
  return path + ": " +
         (file.NotRegular ? std::string("not a regular file") : OpenFailureReason(path, file.OsError));
}

}  // namespace

std::int16_t ReadConfiguration(Session& s, vor::ScreenKit& kit, const DoorEnvironment& env) {
  const std::string found = FoundConfigPath(env);
  const std::string path = found.empty() ? std::string(kConfigName) : found;
  TextFileRead file;
  const std::int16_t code = ReadStartupFile(
      kit, path, {"Loading Stopped!  The VRN5.CFG file was not found and read."}, file);
  if (code != 0) {
    // Standard error names the file the program reads, and where it looked for it.
    const bool nowhere = found.empty() && !file.NotRegular &&
                         (file.OsError == ENOENT || file.OsError == 0);
    // The list of folders is given only when the search found nothing and the open failed for want
    // of a file. A file that exists but is refused, say for lack of permission, gets its own path
    // and reason instead.
    s.FailureLine = nowhere ? ConfigNotFoundLine(kConfigName, env.ConfigFolders
                                                                   ? env.ConfigFolders()
                                                                   : std::vector<std::string>{})
                            : NotReadLine(path, file);
    return code;
  }
  const ConfigProblems problems = ApplyConfiguration(s, file.Bytes);
  // TooLongLine is a line number counted from 1, with 0 meaning that no line was too long.
  if (problems.TooLongLine != 0) {
    const std::string line = std::to_string(problems.TooLongLine);
    StartupFailure(kit, {"Loading Stopped!  Line " + line + " of Vrn5s.CFG is too long for a path."});
    // PATH_MAX includes the terminating null, so where it is 4096 the message says 4095.
    s.FailureLine = path + ": line " + line + " is longer than a path may be (" +
                    std::to_string(PATH_MAX - 1) + " characters with the file name)";
    return engine::CodeFromErrno(ENAMETOOLONG);
  }
  if (!problems.UnknownMode.empty()) {
    // Said, and the run goes on with no mode set, as for an empty mode line.
    const std::string notice = "Line 6 of Vrn5s.CFG, \"" + problems.UnknownMode +
                               "\", names no mode: running local, single user.";
    PrintLine(kit, notice);
    vor::Delay(kit, 2000);
    // Kept apart from FailureLine, because the run continues and a later failure may still need
    // that line.
    s.WarningLine = path + ": line 6, \"" + problems.UnknownMode +
                    "\", names no mode (see vorlan(1)); it ran local, single user, no door";
  }
  return 0;
}

std::int16_t ReadDropFile(Session& s, vor::ScreenKit& kit) {
  // No separator is added between the two, so DoorDirectory must already end with one.
  const std::string path = s.DoorDirectory + "DOOR.SYS";
  TextFileRead file;
  const std::int16_t code = ReadStartupFile(
      kit, path, {"Loading stopped! The DOOR.SYS file was not found and read!", " "}, file);
  if (code != 0) {
    s.FailureLine = "DOOR.SYS not read: " + NotReadLine(path, file);
    return code;
  }
  ApplyDropFile(s, file.Bytes);
  return 0;
}

std::int16_t NewRecordsCheck(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  if (const std::int16_t code = OpenDatabase(db, kit); code != 0) return code;
  // An empty log has no last record to read and leaves the flag as it was.
  if (db.Table->RecCount >= 1) {
    db.CurrentRecNo = db.Table->RecCount;  // only the last record of the file counts
    ReadRecord(db, kit);
    // Strictly later: a record dated on the day of the last logon does not set the flag.
    // LastLogonDate must therefore be set before this call.
    if (vor::ParseDate("mm/dd/yy", db.LogEntry[STARTDATE]) > s.LastLogonDate)
      s.NewRecordsFlag = true;
  }
  return CloseDatabase(db, kit);
}

std::int16_t StartupInitialisation(Session& s, DbLayer& db, vor::ScreenKit& kit,
                                   const DoorEnvironment& env) {
  // Taken before RunVorlan's HighVideo and LowVideo calls can change the attribute; RunSession
  // puts it back at the end.
  s.SavedTextAttr = kit.TextAttr;
  SyncTickCounter(s, kit);
  s.SavedScreen.assign(80 * 24 * 2, 0);
  // The flags are cleared ahead of ReadConfiguration, which sets modes such as DoorMode; clearing
  // them afterwards would lose what the file chose.
  s.EditRequested = s.ReviseMode = s.BrowseMode = s.RecordOpen = s.SearchMode = false;
  db.DbBusy = false;
  s.BrowseFromStart = true;
  db.OpenFailed = false;
  s.SharedMode = s.DoorMode = s.FileColours = s.MonoColours = s.OwnerOverride = false;
  s.NewRecordsFlag = s.HelpShowing = false;
  s.WorkingEntry.Clear();
  s.StartDate = s.StartTime = s.CurrentDate = s.CurrentTime = -1;
  s.UserKeyVariable = "VRKEY";
  s.UserNameVariable = "NETNAME";

  if (const std::int16_t code = ReadConfiguration(s, kit, env); code != 0) {
    db.DbError = code;
    return code;
  }
  // Like the drop file's path, this is plain joining, so DataDirectory has to bring its own
  // trailing separator.
  db.DataFileName = s.DataDirectory + "Vrn5.DBF";
  db.MemoFileName = s.DataDirectory + "Vrn5.DBT";
  db.SharedMode = s.SharedMode;

  if (s.DoorMode) {
    if (const std::int16_t code = ReadDropFile(s, kit); code != 0) {
      db.DbError = code;
      return code;
    }
    s.UserKey = FormDoorUserKey(s.CallerName, s.CallerPassword);
    // A ten-character caller name keeps its first seven characters here, while the key above is
    // formed from the full name.
    s.UserName = Cut(s.CallerName, kUserNameLength);
    s.LastLogonDate = vor::ParseDate("mm/dd/yy", s.CallerLastDate);
  } else {
    s.UserKey = Cut(env.GetEnv(s.UserKeyVariable), kUserKeyLength);
    s.UserName = Cut(env.GetEnv(s.UserNameVariable), kUserNameLength);
  }
  // The digest new records carry in FN17, made once: the key itself is never stored.
  s.UserKeyDigest = env.KeyDigest ? env.KeyDigest(s.UserKey) : UserKeyDigest(s.UserKey);
  // An empty digest is normal for an empty key. Only a key that yields no digest stops the
  // start-up.
  if (!s.UserKey.empty() && s.UserKeyDigest.empty()) {
    NotEnoughMemory(kit);
    vor::WaitForKey(kit, -1);  // as the message says; the key is left unread
    db.DbError = engine::ErrNoMemory;
    return db.DbError;
  }
  // Local runs skip the check, as the last logon date comes from the drop file.
  if (s.DoorMode) {
    if (const std::int16_t code = NewRecordsCheck(s, db, kit); code != 0) {
      // LogOpenFailureLine may fall back on db.DbError, so it runs before that field is
      // overwritten. A failed close leaves OpenFailed clear and adds no line.
      if (db.OpenFailed) s.FailureLine = LogOpenFailureLine(db);
      db.DbError = code;
      return code;
    }
  }
  // NewRecordsCheck leaves the number of the last record here; the session must start with none
  // current.
  db.CurrentRecNo = 0;
  InstallWaitKey(s, db, kit);
  InstallEditorCommands(kit);
  db.DbError = 0;
  return 0;
}

bool RunSession(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  SelectColours(s);
  // The database layer keeps its own copy of this attribute, so it is copied only after
  // SelectColours has settled it.
  db.HeaderAttr = s.HeaderAttr;
  s.SavedCursor = vor::SaveCursor(kit);
  vor::SaveScreenRect(kit, 1, 1, 80, 24, false, s.SavedScreen);
  bool terminalStayed = true;
  try {
    // A failed open skips the menu but still restores the screen and returns true; RunVorlan
    // recognises the failure by OpenFailed.
    if (OpenDatabase(db, kit) == 0) {
      db.LogEntry.Clear();
      MainMenuLoop(s, db, kit);
      // OpenFailed can also be set inside the loop, when reopening the log fails, and then there
      // is no open log to close.
      if (!db.OpenFailed) CloseDatabase(db, kit);
    }
  } catch (const vor::TerminalGone&) {
    // The caller hung up: leave every screen without saving what was not saved yet, and
    // close the log so nothing is left half written or locked.
    CloseDatabaseQuietly(db);
    terminalStayed = false;
  }
  // Reached after a normal end, a failed open and a lost terminal alike, because the handler above
  // does not return.
  vor::RestoreCursor(kit, s.SavedCursor);
  vor::RestoreScreenRect(kit, 1, 1, 80, 24, s.SavedScreen);
  kit.TextAttr = s.SavedTextAttr;
  return terminalStayed;
}

std::string LogOpenFailureLine(const DbLayer& db) {
  // Open each file once more on its own, to tell which one fails and why.
  std::string file = db.DataFileName;
  std::int16_t code = 0;
  int osError = 0;
  {
    engine::TablePtr table;
    code = engine::OpenTable(db.DataFileName, 1, table);
    // The system's error is fetched right after the failing call, before another file operation
    // can replace it.
    if (code != 0) osError = engine::LastOsError();
    else engine::CloseTable(table);
  }
  // The memo file is tried only when the data file opened, so the line names the first one that
  // fails.
  if (code == 0) {
    engine::MemoPtr memo;
    file = db.MemoFileName;
    code = engine::OpenMemoFile(db.MemoFileName, 1, memo);
    if (code != 0) osError = engine::LastOsError();
    else engine::CloseMemoFile(memo);
  }
  if (code == 0) {  // both open now: say what the session met
    file = db.DbError == engine::ErrNotDbase3Memo ? db.MemoFileName : db.DataFileName;
    code = db.DbError;
    osError = 0;
  }
  // The system's text is used only for a code from 1 to 255 with a system error from the attempts
  // above. A code of 5 taken over from the session has osError 0 and so gets the engine's text.
  const bool fromSystem = code >= 1 && code <= 255 && osError != 0;
  std::string reason = fromSystem ? OpenFailureReason(file, osError) : engine::DbErrorText(code);
  if (code == engine::ErrAccessDenied && OpensOnlyForReading(file))
    reason = "you may read it but not write it (" + reason + ")";
  return file + ": " + reason + " (error " + std::to_string(code) + ")";
}

int RunVorlan(Session& s, DbLayer& db, vor::ScreenKit& kit, const DoorEnvironment& env) {
  try {
    // The memo text is reserved only if the probe succeeded, since || stops at the first true
    // side.
    if (env.LargestFreeBlock() < kMemoBytesNeeded || !ReserveMemoText(db)) {
      NotEnoughMemory(kit);
      vor::WaitForKey(kit, -1);  // the key is left unread
      return 0;
    }
    if (StartupInitialisation(s, db, kit, env) != 0) return 1;
    vor::HighVideo(kit);
    PrintLine(kit, std::string(" Vorlan ") + kVorlanScreenVersion + " ");
    vor::LowVideo(kit);
    PrintLine(kit, " ");
    // Tested first, so that a lost terminal ends with 0 and nothing more is printed to it.
    if (!RunSession(s, db, kit)) return 0;
    if (db.OpenFailed) {  // the log could not be opened, or reopened after a change
      s.FailureLine = LogOpenFailureLine(db);
      return 1;
    }
    if (s.DoorMode) {
      PrintLine(kit, " THANK YOU! ");
      vor::Delay(kit, 750);
    }
    return 0;
  } catch (const vor::TerminalGone&) {
    // Covers a terminal lost outside RunSession's own handler, such as during start-up or the
    // closing message.
    CloseDatabaseQuietly(db);
    return 0;
  } catch (const FatalIoError& e) {
    CloseDatabaseQuietly(db);
    PrintLine(kit, e.what());
    s.FailureLine = e.what();  // lasts on standard error once the terminal is restored
    return 1;
  }
}

}  // namespace door

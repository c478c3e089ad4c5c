// Example records for the demo log (see demo_log.h).
#include "tools/demo_log.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "engine/engine_settings.h"
#include "db/new_log.h"

namespace tools {

namespace {

// Turns a fixed set of sample calls into log records with memos. Both files are opened first; then
// each round appends a memo, takes the reference that comes back and puts it with the other values
// into a blank record, which goes behind the last one. One result code runs through all stages:
// the first failure ends the loop and skips the syncs, while both opened files are still closed.
// The record and memo buffers are shared by all rounds, so each round clears them before use.
struct Example {
  const char* Category;
  const char* Status;
  const char* Contact;
  const char* Company;
  const char* Phone;
  const char* Subject;
  const char* Product;
  const char* Memo;
};

// Entries are taken in turn and start over after the last: with count 13, the thirteenth record (i
// = 12) is Ann Lee's again, with its own date, times and numbers.
constexpr std::array<Example, 12> Examples = {{
    {"General", "Open", "Ann Lee", "Harbour Books", "555-0101", "Printer queue stalls",
     "Office", "The queue stops after the first page.\r\nRestarting the spooler helps for a day."},
    {"Support", "Closed", "Bob Marsh", "Marsh & Sons", "555-0112", "Password reset",
     "Mail", "Reset the password and showed how to change it.\r\nCaller is happy."},
    {"Sales", "Open", "Cara Diaz", "Diaz Garden", "555-0123", "Quote for 5 seats",
     "Office", "Wants a quote for five seats with a year of updates.\r\nSend by Friday."},
    {"General", "Waiting", "Dan Okoro", "Okoro Freight", "555-0134", "Backup tape unreadable",
     "Backup", "Tape from Monday cannot be read.\r\nAsked for the drive's model number."},
    {"Support", "Open", "Eve Novak", "Novak Dental", "555-0145", "Slow start-up",
     "Office", "Start-up takes two minutes since the last update.\r\nCheck the disk."},
    {"Billing", "Closed", "Finn Berg", "Berg Bakery", "555-0156", "Invoice 1042 twice",
     "Billing", "Invoice 1042 was sent twice; the second one is void."},
    {"Sales", "Waiting", "Gia Rossi", "Rossi Travel", "555-0167", "Demo next week",
     "Mail", "Demo booked for Tuesday at ten.\r\nBring the network drive notes."},
    {"General", "Open", "Hal Stone", "Stone Legal", "555-0178", "Shared log on the server",
     "Log", "Three desks will share one log on the file server.\r\nMode line N on each."},
    {"Support", "Closed", "Ida Kim", "Kim Optics", "555-0189", "Screen colours wrong",
     "Log", "Colours were grey on grey; set the colour line and mode C."},
    {"Billing", "Open", "Jon Hale", "Hale Farms", "555-0190", "Yearly renewal",
     "Billing", "Renewal due next month.\r\nOffer the two-year price."},
    {"General", "Open", "Kay Moss", "Moss Print", "555-0201", "Export for the accountant",
     "Log", "Export the log to DATALOG.TXT and mail it each quarter."},
    {"Support", "Waiting", "Lou Park", "Park Clinic", "555-0212", "Door on the board",
     "BBS", "Board starts the door in its folder.\r\nDOOR.SYS in the node folder, line 7."},
}};

// Gives exactly width characters: longer text is cut and shorter text padded with spaces, so an
// empty owner key becomes 40 blanks.
std::string Field(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

}  // namespace

// A count of zero or less adds nothing but still opens, syncs and closes both files. Numbering
// starts from i = 0 in each call, so a second call on the same log repeats the reference numbers.
int16_t AppendExampleRecords(std::string_view directory, int count, std::string_view ownerKey,
                             std::string& why) {
  std::string dir(directory.empty() ? "." : directory);
  if (dir.back() != '/') dir += '/';
  engine::TablePtr table;
  int16_t code = engine::OpenTable(dir + DataFileName, 0, table);
  if (code != 0) {
    why = dir + DataFileName + ": " + engine::DbErrorText(code);
    return code;
  }
  engine::MemoPtr memo;
  code = engine::OpenMemoFile(dir + MemoFileName, 0, memo);
  if (code != 0) {
    why = dir + MemoFileName + ": " + engine::DbErrorText(code);
    // The table is already open here, so this early return has to close it; the memo file's code
    // is the one reported.
    engine::CloseTable(table);
    return code;
  }
  std::vector<uint8_t> record(table->RecordLength(), ' ');
  std::vector<uint8_t> text(size_t(engine::MaxMemoSize), 0);
  const std::time_t now = std::time(nullptr);
  for (int i = 0; i < count && code == 0; ++i) {
    const Example& e = Examples[size_t(i) % Examples.size()];
    // The oldest first: record i started (count - i) days ago, in office hours.
    const std::time_t when = now - std::time_t(count - i) * 86400;
    std::tm t{};
    localtime_r(&when, &t);
    // Starts fall between 08:00 and 15:59 and calls last 5 to 59 minutes, so the latest stop is
    // 16:58 and one date serves for both start and stop. For i = 13, 481 % 480 = 1 gives 08:01,
    // 169 % 55 = 4 gives 9 minutes, and the stop is 08:10.
    const int startMinute = 8 * 60 + (i * 37) % 480;
    const int elapsed = 5 + (i * 13) % 55;
    char date[32], start[32], stop[32], spent[32];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
    std::snprintf(start, sizeof start, "%02d:%02d", startMinute / 60, startMinute % 60);
    std::snprintf(stop, sizeof stop, "%02d:%02d", (startMinute + elapsed) / 60,
                  (startMinute + elapsed) % 60);
    std::snprintf(spent, sizeof spent, "%02d:%02d", elapsed / 60, elapsed % 60);

    std::string body = e.Memo;
    body += "\r\n(example record " + std::to_string(i + 1) + ")";
    // The whole buffer is handed over each time, so without the clearing the tail of a longer
    // earlier memo would follow a shorter one.
    std::fill(text.begin(), text.end(), 0);
    std::copy(body.begin(), body.end(), text.begin());
    std::string ref;
    code = engine::AppendMemo(memo.get(), text, ref);
    if (code != 0) break;

    std::fill(record.begin(), record.end(), ' ');
    static constexpr const char* Assignees[] = {"Pat", "Sam", "Lee", "Kim"};
    const std::pair<const char*, std::string> values[] = {
        {"FN01", e.Category}, {"FN02", e.Status}, {"FN03", "Demo"},
        {"FN04", e.Contact}, {"FN05", e.Company}, {"FN06", e.Subject},
        {"FN07", "Main office"}, {"FN08", std::to_string(1000 + i)},
        // The phones stand where a door puts the caller's: FN09 data, FN10 home.
        {"FN09", e.Phone}, {"FN10", "555-" + std::to_string(9000 + i)}, {"FN11", "1.0"},
        {"FN12", Assignees[size_t(i) % 4]}, {"FN13", e.Product},
        {"FN14", "T-" + std::to_string(5000 + i * 7)},
        {"FN15", "Call back if it happens again"}, {"FN16", i % 3 == 0 ? "T" : "F"},
        {"FN17", Field(ownerKey, 40)}, {"STARTDATE", date}, {"STARTTIME", start},
        {"STOPDATE", date}, {"STOPTIME", stop}, {"ELAPSETIME", spent}, {"MEMOFLD", ref},
    };
    // A failed field ends just this inner loop; the code it leaves keeps the half-filled record
    // from being added and stops the outer loop too.
    for (const auto& [name, value] : values) {
      char type = 0;
      code = engine::PutField(table.get(), name, type, record, value);
      if (code != 0) break;
    }
    if (code == 0) code = engine::AddRecord(table.get(), engine::AppendMark, record);
  }
  // Memos are synced first, so the table is not synced ahead of the memos its records refer to.
  if (code == 0) code = engine::SyncMemoFile(memo.get());
  if (code == 0) code = engine::SyncTable(table.get());
  if (code != 0) why = "appending example records: " + std::string(engine::DbErrorText(code));
  const int16_t memoClosed = engine::CloseMemoFile(memo);
  const int16_t tableClosed = engine::CloseTable(table);
  // A close failure counts only when everything before it went well, and the memo file's code goes
  // ahead of the table's.
  if (code == 0) code = memoClosed != 0 ? memoClosed : tableClosed;
  if (code != 0 && why.empty()) why = "closing the log: " + std::string(engine::DbErrorText(code));
  return code;
}

}  // namespace tools

// Our files are ordinary dBASE III files: a log the engine wrote reads whole (records,
// delete flags and every memo) in Debian's python3-dbfread and python3-dbf, and a log
// python3-dbf wrote reads right in the engine.
#include <cstdio>
#include <sstream>

#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "engine_fixture.h"
#include "db/new_log.h"

using namespace engine;
using namespace enginetest;

namespace {

// The position in this list is also the index into Row.Values, and both tests rely on it, so the
// expected-values file must keep the same order. The second number is the width in bytes. MEMOFLD
// is left out because its stored content is a reference; its text is handled separately and comes
// last in a row.
const std::vector<std::pair<std::string, int>> Fields = {
    {"FN01", 22}, {"FN02", 12}, {"FN03", 7}, {"FN04", 23}, {"FN05", 23}, {"FN06", 31},
    {"FN07", 25}, {"FN08", 10}, {"FN09", 20}, {"FN10", 19}, {"FN11", 27}, {"FN12", 27},
    {"FN13", 26}, {"FN14", 24}, {"FN15", 52}, {"FN16", 1}, {"FN17", 40},
    {"STARTDATE", 8}, {"STARTTIME", 5}, {"STOPDATE", 8}, {"STOPTIME", 5}, {"ELAPSETIME", 5}};

struct Row {
  bool Deleted = false;
  std::vector<std::string> Values;  // 22 fields as stored, then the memo text
};

// The loop variable is unsigned char so that code-page bytes index the digit table correctly: 0x84
// gives "84", while a negative char would shift to a negative index.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// Takes two digits at a time, so "8494" becomes the bytes 0x84 0x94 and an empty string stays
// empty.
std::string Unhex(const std::string& h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

// Writes one line per record: the flag character, then a tab before each value. Hex keeps tabs,
// line ends and zero bytes inside a value from being taken for separators.
void WriteExpected(const std::string& path, const std::vector<Row>& rows) {
  std::string out;
  for (const Row& r : rows) {
    out += r.Deleted ? '*' : ' ';
    for (const std::string& v : r.Values) out += "\t" + Hex(v);
    out += "\n";
  }
  WriteBytes(path, out);
}

std::vector<Row> ReadExpected(const std::string& path) {
  std::vector<Row> rows;
  std::istringstream in(ReadBytes(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Row r;
    r.Deleted = line[0] == '*';
    // Fields may be empty, a trailing one included.
    for (size_t at = 1; at < line.size() && line[at] == '\t';) {
      size_t end = line.find('\t', at + 1);
      if (end == std::string::npos) end = line.size();
      r.Values.push_back(Unhex(line.substr(at + 1, end - at - 1)));
      at = end;
    }
    rows.push_back(r);
  }
  return rows;
}

// Returns the raw result of std::system, where 0 means the script ran and exited with 0. Both
// macros must be string literals or convert to one; the test directory is joined to its neighbours
// at compile time.
int RunPeer(const std::string& verb, const std::string& dir, const std::string& expected) {
  const std::string cmd = std::string(VOR_PEER_PYTHON) + " " VOR_ENGINE_TEST_DIR "/peer_check.py " +
                          verb + " '" + dir + "' '" + expected + "'";
  return std::system(cmd.c_str());
}

TEST(PeerTools, ReadersAvailable) {
  const std::string cmd = std::string(VOR_PEER_PYTHON) + " -c 'import dbf, dbfread'";
  ASSERT_EQ(std::system(cmd.c_str()), 0)
      << "python3-dbf and python3-dbfread are needed (tools/deps.sh installs them)";
}

TEST(PeerTools, EngineWrittenLogReadsWholeInBothReaders) {
  TempDir dir;
  std::string why;
  ASSERT_EQ(tools::CreateEmptyLog(dir.Path.string(), why), 0) << why;
  TablePtr t;
  MemoPtr m;
  ASSERT_EQ(OpenTable(dir.File("Vrn5.DBF"), 1, t), 0);
  ASSERT_EQ(OpenMemoFile(dir.File("Vrn5.DBT"), 1, m), 0);

  // Texts around the block edges, the longest memo, lines, and code-page-437 letters.
  const std::vector<std::string> memos = {
      "", "x", "first line\r\nsecond line\r\n", std::string(300, 'a'), std::string(510, 'b'),
      std::string(511, 'c'), std::string(512, 'd'), std::string(1023, 'e'),
      std::string(4000, 'f'), std::string(8191, 'g'), "\x81\x82\xB0\xB3\xC9\xCD caf\x82"};
  std::vector<Row> rows;
  std::vector<uint8_t> rec(t->RecordLength());
  for (size_t i = 0; i < memos.size(); ++i) {
    Row row;
    // Blanking the whole record sets the delete flag in byte 0 to active and clears what the
    // previous pass left in the reused buffer.
    std::fill(rec.begin(), rec.end(), ' ');
    char type;
    for (size_t k = 0; k < Fields.size(); ++k) {
      // Odd records get two bytes above 0x7F. In record index 1, STARTTIME starts as
      // "STA1\x84\x94" and is cut to its 5 bytes, "STA1\x84"; FN16 keeps just "F".
      std::string v = Fields[k].first.substr(0, 3) + std::to_string(i) + (i % 2 ? "\x84\x94" : "");
      v = v.substr(0, size_t(Fields[k].second));
      ASSERT_EQ(PutField(t.get(), Fields[k].first, type, rec, v), 0);
      v.resize(size_t(Fields[k].second), ' ');
      row.Values.push_back(v);
    }
    std::vector<uint8_t> text(memos[i].begin(), memos[i].end());
    // The ending zero counts towards the size: 511 letters become 512 bytes, one full dBASE III
    // block, and 512 letters run into a second.
    text.push_back(0);
    std::string ref;
    ASSERT_EQ(AppendMemo(m.get(), text, ref), 0);
    ASSERT_EQ(PutField(t.get(), "MEMOFLD", type, rec, ref), 0);
    ASSERT_EQ(AddRecord(t.get(), AppendMark, rec), 0);
    row.Values.push_back(memos[i]);
    rows.push_back(row);
  }
  // A memo rewritten shorter in its own blocks, and a deleted record.
  {
    int16_t status;
    // Record numbers start at 1, so record 9 is rows[8], the memo of 4000 letters. The record is
    // not written back, so the rewritten memo must stay reachable through the old reference.
    ASSERT_EQ(GetRecord(t.get(), 9, rec, status), 0);
    std::string ref;
    char type;
    ASSERT_EQ(GetField(t.get(), "MEMOFLD", type, rec, ref), 0);
    std::string shorter = "rewritten in place";
    std::vector<uint8_t> text(shorter.begin(), shorter.end());
    ASSERT_EQ(RewriteMemo(m.get(), text, ref), 0);
    rows[8].Values.back() = shorter;
    ASSERT_EQ(MarkRecordDeleted(t.get(), 4), 0);
    rows[3].Deleted = true;
  }
  // The peer is a separate process that sees only the files, so both are synced and closed before
  // it runs.
  ASSERT_EQ(SyncMemoFile(m.get()), 0);
  ASSERT_EQ(SyncTable(t.get()), 0);
  ASSERT_EQ(CloseMemoFile(m), 0);
  ASSERT_EQ(CloseTable(t), 0);
  WriteExpected(dir.File("expected.txt"), rows);
  EXPECT_EQ(RunPeer("read", dir.Path.string(), dir.File("expected.txt")), 0);
}

TEST(PeerTools, PeerWrittenLogReadsInTheEngine) {
  TempDir dir;
  ASSERT_EQ(RunPeer("write", dir.Path.string(), dir.File("expected.txt")), 0);
  const std::vector<Row> rows = ReadExpected(dir.File("expected.txt"));
  ASSERT_FALSE(rows.empty());
  TablePtr t;
  MemoPtr m;
  ASSERT_EQ(OpenTable(dir.File("Vrn5.DBF"), 0, t), 0);
  ASSERT_EQ(OpenMemoFile(dir.File("Vrn5.DBT"), 0, m), 0);
  EXPECT_EQ(t->HashMethod, 2);
  // Deleted records count too: they stay in the file, and the expected rows include them.
  ASSERT_EQ(t->RecCount, int32_t(rows.size()));
  std::vector<uint8_t> rec(t->RecordLength());
  std::vector<uint8_t> memo(MaxMemoSize);
  for (size_t i = 0; i < rows.size(); ++i) {
    int16_t status;
    ASSERT_EQ(GetRecord(t.get(), int32_t(i + 1), rec, status), 0);
    EXPECT_EQ(status, rows[i].Deleted ? StatusDeleted : StatusActive) << i + 1;
    char type;
    std::string v;
    for (size_t k = 0; k < Fields.size(); ++k) {
      ASSERT_EQ(GetField(t.get(), Fields[k].first, type, rec, v), 0);
      EXPECT_EQ(v, rows[i].Values[k]) << "record " << i + 1 << " " << Fields[k].first;
    }
    std::string ref;
    ASSERT_EQ(GetField(t.get(), "MEMOFLD", type, rec, ref), 0);
    EXPECT_EQ(type, 'M');
    ASSERT_EQ(GetMemo(m.get(), memo, ref), 0) << "record " << i + 1 << " ref '" << ref << "'";
    // Peer memos may end with the dBASE end mark 0x1A where the engine's own end with a zero, so
    // the text stops at whichever comes first.
    size_t n = 0;
    while (memo[n] != 0 && memo[n] != 0x1A) ++n;
    EXPECT_EQ(std::string(memo.begin(), memo.begin() + n), rows[i].Values.back()) << i + 1;
  }
}

}  // namespace

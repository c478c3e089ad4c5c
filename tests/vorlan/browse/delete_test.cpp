// The ownership rule and DeleteWithCheck: refusal, No, Yes (only the delete flag byte
// changes), and the repair of row 10.
#include <string>

#include <gtest/gtest.h>

#include "tests/vorlan/browse/browse_fixture.h"

#include "vorlan/record_delete.h"
#include "vorlan/user_key.h"

namespace {

using namespace browsetest;

// Both tables drive the code through named rows, and each row builds its own session or rig, so no
// outcome leaks into the next. The ownership table calls IsRecordOwner directly on a session and
// an entry. The delete table puts an owner in record 2, runs DeleteWithCheck with scripted keys,
// then compares screen text and the whole data file with what stood there before.
struct OwnerCase {
  const char* name;
  std::string fn17;
  std::string key;
  bool override;
  bool owner;
};

TEST(Ownership, Table) {
  const std::string digest = KeyDigest();
  std::string otherCase = digest;
  // Flips the case of one character, which gives a different string only while that character is a
  // letter.
  otherCase[8] = char(std::isupper(std::uint8_t(otherCase[8])) ? std::tolower(otherCase[8])
                                                                : std::toupper(otherCase[8]));
  const OwnerCase cases[] = {
      {"digest", digest, entrytest::kUserKey, false, true},
      {"digest with trailing blanks", digest + "  ", entrytest::kUserKey, false, true},
      {"digest in another case", otherCase, entrytest::kUserKey, false, false},
      {"legacy plain key", "legacy-key", "legacy-key", false, true},
      {"legacy key with trailing blanks", "legacy-key     ", "legacy-key", false, true},
      {"legacy key in another case", "Legacy-Key", "legacy-key", false, false},
      {"user key with a trailing blank is not trimmed", "legacy-key", "legacy-key ", false, false},
      {"another user's digest", door::UserKeyDigest("someone"), entrytest::kUserKey, false, false},
      {"a digest copied into VRKEY", digest, digest, false, false},
      {"blank owner, a user with a key", "", entrytest::kUserKey, false, false},
      {"override", "someone else", entrytest::kUserKey, true, true},
  };
  for (const OwnerCase& c : cases) {
    door::Session s;
    s.UserKey = c.key;
    // The digest always belongs to the row's key, so a user whose key is itself a digest gets the
    // digest of that digest. FN17 then equals UserKey, as in the accepted legacy row, yet
    // ownership must be refused.
    s.UserKeyDigest = c.key == entrytest::kUserKey ? digest : door::UserKeyDigest(c.key);
    s.OwnerOverride = c.override;
    door::LogEntry e;
    e.Set(door::FN17, c.fn17);
    EXPECT_EQ(door::IsRecordOwner(s, e), c.owner) << c.name;
  }
}

struct DeleteCase {
  const char* name;
  std::string owner;
  std::vector<std::uint16_t> keys;
  bool searchMode;
  bool deleted;
  std::string seenOnRow10;  // the text at row 10, column 16 while it waited
};

TEST(DeleteWithCheck, RefusesAsksDeletesAndRepairsRow10) {
  const DeleteCase cases[] = {
      {"another user's record", "someone else", {}, false, false,
       " SORRY! You can't delete another person's record "},
      {"N", KeyDigest(), {'N'}, false, false, " Do you really want to DELETE the record? [N] "},
      {"Enter takes the default N", KeyDigest(), {vor::KeyEnter}, true, false,
       " Do you really want to DELETE the record? [N] "},
      {"Y", KeyDigest(), {'y'}, false, true, "        MARKING THE RECORD AS 'DELETED'.      "},
      {"Y while searching", KeyDigest(), {'Y'}, true, true,
       "        MARKING THE RECORD AS 'DELETED'.      "},
  };
  for (const DeleteCase& c : cases) {
    std::vector<TestRecord> recs = NumberedRecords(3);
    recs[1].Fields[door::FN17] = c.owner;
    BrowseRig rig(recs);
    const std::string before = rig->Dbf();
    std::string seen;
    const std::size_t len = std::string(c.seenOnRow10).size();
    // Row 10 as it stood at the 2-second waits and at the question.
    auto sleep = rig->Kit.backEnd.sleep;
    // The wrapper holds the earlier sleep by value because the member it came from is being
    // replaced, and still calls it after the capture.
    rig->Kit.backEnd.sleep = [&, sleep](vor::ScreenKit& k, int ms) {
      if (ms == 2000) seen = vor::TextAt(k, 10, 16, int(len));
      sleep(k, ms);
    };
    // Later captures overwrite earlier ones: with Y the question is seen first, then the marking
    // message at the wait, and the latter is compared.
    rig->Then([&](vor::ScreenKit& k) {
      seen = vor::TextAt(k, 10, 16, int(len));
      vor::PushKeys(k, c.keys);
    });
    rig->S.SearchMode = c.searchMode;
    rig->Db.CurrentRecNo = 2;
    ASSERT_EQ(door::ReadRecord(rig->Db, rig->Kit), 0);
    rig->S.WorkingEntry = rig->Db.LogEntry;
    door::DeleteWithCheck(rig->S, rig->Db, rig->Kit);

    EXPECT_EQ(seen, c.seenOnRow10) << c.name;
    const std::string after = rig->Dbf();
    // Must stop here on a mismatch, since the loop below indexes both strings by one size.
    ASSERT_EQ(after.size(), before.size()) << c.name;
    // The header length plus one record reaches the first byte of record 2, its delete flag.
    const std::size_t flagAt = entrytest::Le16At(before, 8) + door::kLogRecordLength;
    for (std::size_t i = 0; i < after.size(); ++i) {
      // Without a deletion the flag byte falls to the second branch and must be unchanged too.
      if (i == flagAt && c.deleted)
        EXPECT_EQ(after[i], '*') << c.name;
      else if (after[i] != before[i])
        ADD_FAILURE() << c.name << ": byte " << i << " changed";
    }
    // The longest text, 49 characters from column 16, ends at column 64, as do these 50 from
    // column 15.
    EXPECT_EQ(vor::TextAt(rig->Kit, 10, 15, 50),
              c.searchMode ? std::string(50, ' ') : door::DeletePromptRepair())
        << c.name;
    EXPECT_EQ(vor::AttrAt(rig->Kit, 10, 15), rig->S.NormalAttr);
  }
}

TEST(DeleteWithCheck, RepairIsTheMemoDividerPiece) {
  // The pieces add up to 14 + 14 + 22 = 50 columns, the width read back above.
  EXPECT_EQ(door::DeletePromptRepair(),
            std::string(14, '\xCD') + "< MEMO FIELD >" + std::string(22, '\xCD'));
}

}  // namespace

// The drop file, the door-mode user key and the digest of the key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlan/drop_file.h"
#include "vorlan/session.h"
#include "vorlan/user_key.h"

using namespace door;

namespace {
std::string DropFile(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string s;
  for (auto& l : lines) s += l + end;
  return s;
}
std::vector<std::string> StandardLines() {
  std::vector<std::string> l(31, "x");
  l[9] = "JOHN SMITH";
  l[10] = "Springfield, IL";
  l[11] = "217-555-0100   ";
  l[12] = "217-555-0199 ";
  l[13] = "SECRET";
  l[16] = "03/14/24";
  return l;
}
}  // namespace

TEST(DropFile, CallerItemsFromTheirLines) {
  for (const char* end : {"\r\n", "\n"}) {
    Session s;
    ApplyDropFile(s, DropFile(StandardLines(), end));
    EXPECT_EQ(s.CallerName, "JOHN SMITH");
    EXPECT_EQ(s.CallerLocation, "Springfield, IL");
    EXPECT_EQ(s.CallerHomePhone, "217-555-0100   ");  // trimmed only where a field is filled
    EXPECT_EQ(s.CallerDataPhone, "217-555-0199 ");
    EXPECT_EQ(s.CallerPassword, "SECRET");
    EXPECT_EQ(s.CallerLastDate, "03/14/24");
  }
}

TEST(DropFile, ShortFileAndLongLines) {
  std::vector<std::string> l = StandardLines();
  l[9] = std::string(50, 'N');
  l.resize(14);  // ends after the password line
  Session s;
  ApplyDropFile(s, DropFile(l));
  EXPECT_EQ(s.CallerName, std::string(40, 'N'));
  EXPECT_EQ(s.CallerPassword, "SECRET");
  EXPECT_EQ(s.CallerLastDate, "");
}

TEST(DropFile, LastDateForms) {
  struct Case {
    const char* line;
    const char* want;
  } cases[] = {
      {"03/14/24", "03/14/24"},
      {"03-14-2024", "03/14/24"},
      {"03/14/2024", "03/14/24"},
      {"03-14-24", "03/14/24"},
      {"12/31/1999", "12/31/99"},
      {"03/14-2024", "03/14-20"},   // mixed separators: only cut
      {"3/14/2024", "3/14/202"},
      {"aa/bb/cccc", "aa/bb/cc"},
      {"", ""},
      {"03/14/24 extra", "03/14/24"},
      {"03/14/2024  ", "03/14/24"},  // trailing blanks do not turn 2024 into 1920
  };
  for (auto& c : cases) EXPECT_EQ(NormaliseLastDate(c.line), c.want) << c.line;
}

TEST(UserKey, DoorKeyIsNameBlankPasswordCutTo40) {
  EXPECT_EQ(FormDoorUserKey("JOHN SMITH", "SECRET"), "JOHN SMITH SECRET");
  EXPECT_EQ(FormDoorUserKey(std::string(40, 'N'), "SECRET"), std::string(40, 'N'));
  EXPECT_EQ(FormDoorUserKey(std::string(39, 'N'), "SECRET"), std::string(39, 'N') + " ");
  EXPECT_EQ(FormDoorUserKey("", ""), " ");
}

TEST(UserKey, DigestIsStableMarkedAndFitsTheField) {
  const std::string d = UserKeyDigest("JOHN SMITH SECRET");
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d, UserKeyDigest("JOHN SMITH SECRET"));
  EXPECT_NE(d, UserKeyDigest("JOHN SMITH SECRET2"));
  EXPECT_NE(d, UserKeyDigest("john smith secret"));
  EXPECT_TRUE(d.starts_with(kUserKeyMarker));
  EXPECT_LE(d.size(), 40u);
  EXPECT_EQ(d.find("SECRET"), std::string::npos);
  EXPECT_EQ(UserKeyDigest(""), "");
}

TEST(UserKey, DigestIsTheDocumentedScheme) {
  // Fixed by the file format (checked against the reference argon2 command, see
  // docs/user-key.md): a change of scheme needs a new marker.
  EXPECT_EQ(UserKeyDigest("alice"), "$a2i1$PwA6dRtBGKTtVoxhTNzRcZT3v0SHy2Mw");
}

TEST(UserKey, OwnerMatching) {
  const std::string key = "alice";
  const std::string digest = UserKeyDigest(key);
  const std::string padded = digest + std::string(40 - digest.size(), ' ');
  struct Case {
    std::string fn17, key, digest;
    bool want;
  } cases[] = {
      {padded, key, digest, true},                            // new record, own digest
      {UserKeyDigest("bob"), key, digest, false},
      {"alice" + std::string(35, ' '), key, digest, true},    // record kept the plain key
      {"Alice", key, digest, false},                          // case counts
      {padded, digest, UserKeyDigest(digest), false},         // a copied digest as key
      {"alice", "alice ", UserKeyDigest("alice "), false},    // the key itself is not trimmed
      {std::string(40, ' '), "", "", true},                   // no key, no owner key
  };
  for (auto& c : cases)
    EXPECT_EQ(KeyMatchesOwner(c.fn17, c.key, c.digest), c.want) << '"' << c.fn17 << '"';
}

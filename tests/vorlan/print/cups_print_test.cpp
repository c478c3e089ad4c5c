// The real printer seam: CUPS queues on a private cupsd (ready, stopped, rejecting, the
// default destination, a job's bytes as the back end received them), and device files.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vorlan/printer.h"
#include "vorlan/record_print.h"
#include "tests/vorlan/print/print_fixture.h"
#include "tests/vorlan/print/private_cupsd.h"

namespace {

using printtest::EntryRig;
using printtest::PrivateCupsd;

struct Cups : ::testing::Test {
  static PrivateCupsd* Daemon;
  static void SetUpTestSuite() { Daemon = new PrivateCupsd; }
  static void TearDownTestSuite() {
    delete Daemon;
    Daemon = nullptr;
  }
  void SetUp() override {
    if (!Daemon->Problem.empty()) GTEST_SKIP() << Daemon->Problem;
    unsetenv("VORLAN_PRINTER");
    unsetenv("LPDEST");
    unsetenv("PRINTER");
  }
};
PrivateCupsd* Cups::Daemon = nullptr;

TEST_F(Cups, QueueReadyOnlyForAnExistingStartedAcceptingQueue) {
  EXPECT_TRUE(door::QueueReady("vortest"));
  EXPECT_TRUE(door::QueueReady(""));  // the default destination
  EXPECT_FALSE(door::QueueReady("vorstopped"));
  EXPECT_FALSE(door::QueueReady("vorreject"));
  EXPECT_FALSE(door::QueueReady("nosuchqueue"));
  std::string why;
  EXPECT_FALSE(door::QueuePrint("nosuchqueue", "x", why));
  EXPECT_FALSE(why.empty());
}

// P on a record: the queue receives one raw job holding exactly the record's layout, for
// the queue named in VORLAN_PRINTER and for the default destination.
TEST_F(Cups, PrintRecordSendsTheBlockAsOneRawJob) {
  EntryRig rig;
  // Code page 437 letters and a long memo line must pass unchanged (no filter).
  printtest::SeedFull(rig, "T", "Stra\xE1" "e \x81" "ber M\x94" "nchengladbach\r\n" + std::string(90, '#'));
  rig.Db.CurrentRecNo = 1;
  ASSERT_EQ(door::ReadRecord(rig.Db, rig.Kit), 0);
  rig.S.WorkingEntry = rig.Db.LogEntry;
  rig.S.BrowseMode = true;
  std::string want;
  door::RecordBlock(rig.S, rig.Db, rig.Kit, door::kPrintSeparator, want);

  setenv("VORLAN_PRINTER", "vortest", 1);
  rig.Type("Y");
  door::PrintRecord(rig.S, rig.Db, rig.Kit);
  unsetenv("VORLAN_PRINTER");
  rig.Type("Y");
  door::PrintRecord(rig.S, rig.Db, rig.Kit);

  const auto jobs = Daemon->Jobs("vortest", 2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0], want);
  EXPECT_EQ(jobs[1], want);
}

TEST_F(Cups, AStoppedOrRejectingQueueGetsNothingAndNothingIsShown) {
  EntryRig rig;
  rig.WatchNotices();
  rig.Seed("rec", "memo");
  rig.Db.CurrentRecNo = 1;
  ASSERT_EQ(door::ReadRecord(rig.Db, rig.Kit), 0);
  rig.S.WorkingEntry = rig.Db.LogEntry;
  for (const char* queue : {"vorstopped", "vorreject", "nosuchqueue"}) {
    SCOPED_TRACE(queue);
    setenv("VORLAN_PRINTER", queue, 1);
    rig.Type("Y");
    door::PrintRecord(rig.S, rig.Db, rig.Kit);
  }
  EXPECT_TRUE(rig.Shown.empty());
  // A job sent anyway would be held in the stopped queue's spool.
  int jobs = 0;
  for (const auto& e : std::filesystem::directory_iterator(Daemon->Dir.Path / "spool"))
    jobs += e.path().filename().string()[0] == 'c';  // a job's control file
  EXPECT_EQ(jobs, 0);
  EXPECT_TRUE(Daemon->JobsNow("vorstopped").empty());
  EXPECT_TRUE(Daemon->JobsNow("vorreject").empty());
}

// ---- Device files ----

TEST(PrinterDevice, ReadyOpensWithoutBlockingAndPrintAppendsTheBytes) {
  testfiles::TempDir dir;
  const std::string file = dir.File("lp0"), fifo = dir.File("fifo");
  testfiles::WriteBytes(file, "before\r\n");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(door::DeviceReady(file));
  EXPECT_TRUE(door::DeviceReady("/dev/null"));
  EXPECT_FALSE(door::DeviceReady(dir.File("missing")));
  EXPECT_FALSE(door::DeviceReady(dir.Path.string()));  // a folder
  EXPECT_FALSE(door::DeviceReady(fifo));  // nobody reading: would block, so not ready
  std::string why;
  EXPECT_TRUE(door::DevicePrint(file, "job\r\n", why)) << why;
  EXPECT_EQ(testfiles::ReadBytes(file), "before\r\njob\r\n");
  EXPECT_FALSE(door::DevicePrint(dir.File("missing"), "job", why));
  EXPECT_EQ(why, "No such file or directory");
}

TEST(PrinterDevice, TheEnvironmentChoosesQueueDefaultOrDevice) {
  unsetenv("VORLAN_PRINTER");
  door::PrinterTarget t = door::PrinterTargetFromEnvironment();
  EXPECT_FALSE(t.Device);
  EXPECT_EQ(t.Name, "");
  setenv("VORLAN_PRINTER", "", 1);
  EXPECT_EQ(door::PrinterTargetFromEnvironment().Name, "");
  setenv("VORLAN_PRINTER", "office", 1);
  t = door::PrinterTargetFromEnvironment();
  EXPECT_FALSE(t.Device);
  EXPECT_EQ(t.Name, "office");
  setenv("VORLAN_PRINTER", "/dev/usb/lp0", 1);
  t = door::PrinterTargetFromEnvironment();
  EXPECT_TRUE(t.Device);
  EXPECT_EQ(t.Name, "/dev/usb/lp0");
  unsetenv("VORLAN_PRINTER");
}

TEST(PrinterDevice, PrintRecordWritesTheBlockToTheDevice) {
  testfiles::TempDir dir;
  const std::string device = dir.File("lp0");
  testfiles::WriteBytes(device, "");
  EntryRig rig;
  rig.Seed("rec", "one\r\ntwo");
  rig.Db.CurrentRecNo = 1;
  ASSERT_EQ(door::ReadRecord(rig.Db, rig.Kit), 0);
  rig.S.WorkingEntry = rig.Db.LogEntry;
  std::string want;
  door::RecordBlock(rig.S, rig.Db, rig.Kit, door::kPrintSeparator, want);
  setenv("VORLAN_PRINTER", device.c_str(), 1);
  rig.Type("Y");
  door::PrintRecord(rig.S, rig.Db, rig.Kit);
  unsetenv("VORLAN_PRINTER");
  EXPECT_EQ(testfiles::ReadBytes(device), want);
}

}  // namespace

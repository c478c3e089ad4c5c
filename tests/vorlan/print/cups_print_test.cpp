// The real printer seam: CUPS queues on a private cupsd (ready, stopped, rejecting, the
// default destination, a job's bytes as the back end received them), and device files.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool QueueReady(const std::string& queue) { return door::QueueCheck(queue, door::kCupsLibrary).Ready; }

TEST_F(Cups, QueueReadyOnlyForAnExistingStartedAcceptingQueue) {
  EXPECT_TRUE(QueueReady("vortest"));
  EXPECT_TRUE(QueueReady(""));  // the default destination
  EXPECT_EQ(door::QueueCheck("", door::kCupsLibrary).Where, "vortest");
  EXPECT_FALSE(QueueReady("vorstopped"));
  EXPECT_FALSE(QueueReady("vorreject"));
  EXPECT_FALSE(QueueReady("nosuchqueue"));
  EXPECT_EQ(door::QueueCheck("nosuchqueue", door::kCupsLibrary).Failure, "");
  std::string why;
  EXPECT_FALSE(door::QueuePrint("nosuchqueue", door::kCupsLibrary, "x", why));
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

TEST_F(Cups, AStoppedOrRejectingQueueGetsNothingAndIsSaid) {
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
    rig.Shown.clear();
    door::PrintRecord(rig.S, rig.Db, rig.Kit);
    EXPECT_TRUE(rig.WasShown(std::string("Printer not ready: ") + queue + ", returning..."));
  }
  unsetenv("VORLAN_PRINTER");
  // A job sent anyway would be held in the stopped queue's spool.
  int jobs = 0;
  for (const auto& e : std::filesystem::directory_iterator(Daemon->Dir.Path / "spool"))
    jobs += e.path().filename().string()[0] == 'c';  // a job's control file
  EXPECT_EQ(jobs, 0);
  EXPECT_TRUE(Daemon->JobsNow("vorstopped").empty());
  EXPECT_TRUE(Daemon->JobsNow("vorreject").empty());
}

// Without the printing library (a name that cannot be loaded stands in for a machine
// without libcups): a queue is neither ready nor printable, and P says why.
TEST(PrinterLibrary, NoLibraryIsSaidAndNothingElseFails) {
  const std::string missing = "libvor-no-such-printing.so.2";
  const door::PrinterCheck check = door::QueueCheck("vortest", missing);
  EXPECT_FALSE(check.Ready);
  EXPECT_EQ(check.Failure, "the printing library is not installed");
  std::string why;
  EXPECT_FALSE(door::QueuePrint("vortest", missing, "x", why));
  EXPECT_EQ(why, "the printing library is not installed");

  EntryRig rig;
  rig.WatchNotices();
  rig.Seed("rec", "memo");
  rig.Db.CurrentRecNo = 1;
  ASSERT_EQ(door::ReadRecord(rig.Db, rig.Kit), 0);
  rig.S.WorkingEntry = rig.Db.LogEntry;
  door::ScopedPrinter printer(door::SystemPrinter(missing));
  unsetenv("VORLAN_PRINTER");
  rig.Type("Y");
  door::PrintRecord(rig.S, rig.Db, rig.Kit);
  EXPECT_TRUE(rig.WasShown("Printing failed: the printing library is not installed"));
}

// ---- Device files ----

// The status byte of a parallel port: ready only selected, not busy, paper in and with the
// error line high (it is active low).
TEST(PrinterDevice, PortStatusReadyOnlyWithoutBusyPaperOutOrError) {
  const int good = LP_PSELECD | LP_PBUSY | LP_PERRORP;  // 0x98
  const struct {
    int status;
    bool ready;
  } cases[] = {
      {good, true},
      {good | LP_PACK, true},
      {good & ~LP_PERRORP, false},  // the error line low: 0x90 on the wire
      {good & ~LP_PSELECD, false},
      {good & ~LP_PBUSY, false},
      {good | LP_POUTPA, false},
      {0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(door::PortStatusReady(c.status), c.ready) << c.status;
}

// A device that takes no more bytes (a FIFO whose reader is open but reads nothing): the
// job ends after the wait's limit, at once when the program hangs up, and at once when
// the device hangs up, each with the same reason; the program never blocks in a write.
TEST(PrinterDevice, ADeviceThatTakesNoDataIsGivenUp) {
  std::signal(SIGPIPE, SIG_IGN);
  testfiles::TempDir dir;
  const std::string fifo = dir.File("lp0");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string job(1 << 20, 'j');  // more than the pipe holds
  const struct {
    const char* name;
    int limitMs;
    bool giveUp;
    bool readerGone;
  } cases[] = {
      {"limit", 300, false, false},
      {"program hangs up", 600000, true, false},
      {"device hangs up", 600000, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    door::DeviceWait wait;
    wait.LimitMs = c.limitMs;
    int checks = 0;
    wait.GiveUp = [&] {
      // The reader goes away once the job is under way.
      if (++checks == 2 && c.readerGone) ::close(reader);
      return c.giveUp && checks > 1;
    };
    EXPECT_TRUE(door::DeviceCheck(fifo).Ready);
    std::string why;
    EXPECT_FALSE(door::DevicePrint(fifo, job, why, wait));
    EXPECT_EQ(why, c.readerGone ? "Broken pipe" : door::kPrinterTakesNoData);
    if (!c.readerGone) ::close(reader);
  }
}

TEST(PrinterDevice, ReadyOpensWithoutBlockingAndPrintAppendsTheBytes) {
  testfiles::TempDir dir;
  const std::string file = dir.File("lp0"), fifo = dir.File("fifo");
  testfiles::WriteBytes(file, "before\r\n");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(door::DeviceCheck(file).Ready);
  EXPECT_TRUE(door::DeviceCheck("/dev/null").Ready);
  EXPECT_FALSE(door::DeviceCheck(dir.File("missing")).Ready);
  EXPECT_EQ(door::DeviceCheck(dir.File("missing")).Where, dir.File("missing"));
  EXPECT_FALSE(door::DeviceCheck(dir.Path.string()).Ready);  // a folder
  EXPECT_FALSE(door::DeviceCheck(fifo).Ready);  // nobody reading: would block, so not ready
  std::string why;
  const door::DeviceWait wait;
  EXPECT_TRUE(door::DevicePrint(file, "job\r\n", why, wait)) << why;
  EXPECT_EQ(testfiles::ReadBytes(file), "before\r\njob\r\n");
  EXPECT_FALSE(door::DevicePrint(fifo, "job", why, wait));  // no reader: refused at once
  EXPECT_EQ(why, "No such device or address");
  EXPECT_FALSE(door::DevicePrint(dir.File("missing"), "job", why, wait));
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

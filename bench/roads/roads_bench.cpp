// The user's roads end to end, each beside its floor measured in the same run:
//   roads_bench WORK [ROUNDS]
// WORK/log holds the log (roads_log makes it); ROUNDS (default 5; the search 3 x as many)
// timed rounds follow one warm-up round. Within a round every command of a table runs
// once, in a new random order; a table gives the median of each command's times and, as
// the ratio, the median over rounds of figure / floor within the same round.
//
//   search   a real vorlan on a pseudo-terminal, single user and shared (mode N), FN04
//            "smith & smith": from the Enter after the value to the last byte of the pick
//            list drawn. Floor: road_floor search (sequential read + fold + memmem).
//   export   T, Y, Enter at " Starting after record? 1": from the Enter to the last byte
//            of the redraw after DATALOG.TXT is in place. Floor: road_floor export (read
//            both files, write as many bytes as the export wrote, fsync, rename).
//   pack     vorpack on a fresh copy of the log. Floor: road_floor pack (read both files,
//            write the packed sizes, fsync); cp of both files for reference.
//   check    vorcheck's time and peak resident size. Floor: road_floor read.
//   memory   VmRSS of vorlan at the main menu; vorlan --version beside vorpack --version.
//   append   append_path_bench (shared append without syncs against the model of its
//            steps), run as it is.
// The table of targets at the end is the one bench/README.md keeps.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <random>
#include <thread>

#include "bench/roads/roads_run.h"

namespace {

using namespace roads;
namespace fs = std::filesystem;

constexpr const char* kValue = "smith & smith";
constexpr const char* kMenuPrompt = "Press the <H> key for help.";

struct Sample {
  std::vector<double> seconds;
  std::vector<double> ratios;  // to the table's floor, within the round
};

// One table: named commands, timed in interleaved rounds.
struct Table {
  std::string title;
  std::string floorName;
  std::vector<std::string> names;  // floorName first
  std::map<std::string, Sample> samples;

  void Round(const std::map<std::string, std::function<double()>>& run, std::mt19937& rng,
             bool counted) {
    std::vector<std::string> order = names;
    std::shuffle(order.begin(), order.end(), rng);
    std::map<std::string, double> took;
    for (const std::string& name : order) took[name] = run.at(name)();
    if (!counted) return;
    for (const std::string& name : names) {
      samples[name].seconds.push_back(took[name]);
      samples[name].ratios.push_back(took[name] / took[floorName]);
    }
  }

  double Time(const std::string& name) const { return Median(samples.at(name).seconds); }
  double Ratio(const std::string& name) const { return Median(samples.at(name).ratios); }

  void Print(bool millis) const {
    std::printf("\n%s (%zu rounds, medians; ratio: paired, to the floor)\n", title.c_str(),
                samples.at(floorName).seconds.size());
    for (const std::string& name : names) {
      const std::vector<double>& s = samples.at(name).seconds;
      const double scale = millis ? 1000 : 1;
      std::printf("  %-44s %9.3f %s  (%.3f-%.3f)  %5.2f x\n", name.c_str(), Time(name) * scale,
                  millis ? "ms" : "s ", *std::min_element(s.begin(), s.end()) * scale,
                  *std::max_element(s.begin(), s.end()) * scale, Ratio(name));
    }
  }
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) Fail("cannot write " + path);
}

// The configuration of a vorlan started in a folder beside the log's.
void Configure(const std::string& dir, const std::string& modes) {
  std::vector<std::string> lines = {"Roads Log", "../log/", "General", "Open",
                                    "112 007 015 012", modes, ""};
  for (int i = 1; i <= 16; ++i) lines.push_back(i == 4 ? "Contact" : "Label " + std::to_string(i));
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  fs::create_directories(dir);
  WriteFile(dir + "/Vrn5s.CFG", text);
}

// A copy of the log's two files in to, synced (not timed).
void CopyLog(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  for (const char* name : {"VRN5.DBF", "VRN5.DBT"}) {
    fs::copy_file(from + "/" + name, to + "/" + name, fs::copy_options::overwrite_existing);
    const int fd = open((to + "/" + name).c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) Fail("cannot sync the copy in " + to);
    close(fd);
  }
  for (const auto& e : fs::directory_iterator(to)) {
    const std::string n = e.path().filename().string();
    if (n != "VRN5.DBF" && n != "VRN5.DBT") fs::remove_all(e.path());
  }
}

std::uint64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

// Programs that did not end as they should; the run goes on and lists them at the end.
std::vector<std::string> gProblems;

double Checked(const Ran& ran, const std::string& what) {
  if (ran.status != 0) {
    const std::string problem = what + " ended with exit code " + std::to_string(ran.status);
    if (std::find(gProblems.begin(), gProblems.end(), problem) == gProblems.end())
      gProblems.push_back(problem);
  }
  return ran.seconds;
}

// A vorlan session waiting at its main menu.
std::unique_ptr<PtySession> StartVorlan(const std::string& cwd, const std::string& name) {
  auto s = std::make_unique<PtySession>(VORLAN_PATH, cwd, name);
  s->WaitFor(kMenuPrompt);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return s;
}

double VorlanSearch(PtySession& s) {
  s.Step("s", "SEARCH FUNCTION");
  s.Step("1", "Enter a");
  s.Step(kValue);
  const double t = s.Timed("\r", "SEARCH LIST");
  if (s.Seen().find("Smith & Smith") == std::string::npos) Fail("the search list showed no hit");
  s.Step("\x1b", "Enter a");  // the list
  s.Step("\x1b", kMenuPrompt);  // the field's prompt: back to the main menu
  return t;
}

double VorlanExport(PtySession& s, const std::string& cwd) {
  fs::remove(cwd + "/DATALOG.TXT");
  s.Step("t", "Produce a text file");
  s.Step("y", "Starting after record?");
  const double t = s.Timed("\r", "MEMO FIELD");
  if (SizeOf(cwd + "/DATALOG.TXT") == 0) Fail("the export wrote no DATALOG.TXT in " + cwd);
  return t;
}

struct Row {
  std::string road, floor, figure, ratio, target;
  bool met = false;
};

std::string Fixed(double v, const char* unit, int decimals = 3) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %s", decimals, v, unit);
  return buf;
}

std::string Times(double r) { return Fixed(r, "x", 2); }

// append_path_bench's figures: the layer, the model (us per append) and the median ratio.
bool AppendFigures(const std::string& out, double& layer, double& model, double& ratio) {
  auto after = [&out](const char* label, double& v) {
    const std::size_t at = out.find(label);
    if (at == std::string::npos) return false;
    const std::size_t colon = out.find(':', at);
    v = std::strtod(out.c_str() + colon + 1, nullptr);
    return true;
  };
  if (!after("database layer AppendEntry", layer) || !after("baseline model of the steps", model))
    return false;
  const std::size_t at = out.find("ratio layer / model");
  const std::size_t comma = at == std::string::npos ? at : out.find("overall,", at);
  if (comma == std::string::npos) return false;
  ratio = std::strtod(out.c_str() + comma + 8, nullptr);
  return true;
}

// What every table needs.
struct Run {
  std::string work, log, single, shared;
  int rounds = 5;
  std::mt19937 rng{20261221};
  std::vector<Row> rows;

  void Add(const std::string& road, const Table& t, const std::string& name, double target,
           bool millis) {
    const double scale = millis ? 1000 : 1;
    const char* unit = millis ? "ms" : "s";
    rows.push_back({road, Fixed(t.Time(t.floorName) * scale, unit, millis ? 1 : 3),
                    Fixed(t.Time(name) * scale, unit, millis ? 1 : 3), Times(t.Ratio(name)),
                    "<= " + Times(target), t.Ratio(name) <= target});
  }
};

// VmRSS of vorlan at the main menu: three fresh sessions.
void MemoryTable(Run& run) {
  std::vector<double> rss, hwm;
  for (int i = 0; i < 3; ++i) {
    auto s = StartVorlan(run.single, "vorlan (memory)");
    rss.push_back(double(s->Kb("VmRSS:")));
    hwm.push_back(double(s->Kb("VmHWM:")));
    s->Quit();
  }
  std::printf("\nvorlan at the main menu (3 sessions, median): VmRSS %.0f kB, VmHWM %.0f kB\n",
              Median(rss), Median(hwm));
  run.rows.push_back({"vorlan resident at the main menu", "-", Fixed(Median(rss) / 1024, "MB", 1),
                      "-", "<= 5 MB", Median(rss) <= 5 * 1024});
}

// Search and export, a single-user and a shared vorlan kept open for both.
void VorlanTables(Run& run, bool search, bool exports) {
  auto one = StartVorlan(run.single, "vorlan single user");
  auto many = StartVorlan(run.shared, "vorlan shared");
  const std::string& log = run.log;
  if (search) {
    std::string hits;
    RunProcess({ROAD_FLOOR_PATH, "search", log, kValue}, run.work, &hits);
    Table t{"search FN04 \"smith & smith\" (" + hits.substr(0, hits.find('\n')) +
                " live hits), Enter to pick list drawn",
            "floor: read + fold + memmem (road_floor)",
            {"floor: read + fold + memmem (road_floor)", "vorlan single user", "vorlan shared"},
            {}};
    const std::map<std::string, std::function<double()>> runs = {
        {t.names[0],
         [&] { return Checked(RunProcess({ROAD_FLOOR_PATH, "search", log, kValue}, run.work), "floor"); }},
        {t.names[1], [&] { return VorlanSearch(*one); }},
        {t.names[2], [&] { return VorlanSearch(*many); }},
    };
    for (int r = 0; r <= 3 * run.rounds; ++r) t.Round(runs, run.rng, r > 0);
    t.Print(true);
    run.Add("search, single user", t, t.names[1], 1.3, true);
    run.Add("search, shared", t, t.names[2], 1.4, true);
  }
  if (exports) {
    // The export's size, for its floor: one export of each session first (the warm-up).
    VorlanExport(*one, run.single);
    const std::uint64_t exported = SizeOf(run.single + "/DATALOG.TXT");
    VorlanExport(*many, run.shared);
    if (SizeOf(run.shared + "/DATALOG.TXT") != exported) Fail("the two exports differ in size");
    const std::string floorDir = run.work + "/floor";
    fs::create_directories(floorDir);
    Table t{"export T, all records with their memos (" + std::to_string(exported) +
                " bytes written), Enter to redraw",
            "floor: read both, write as many, fsync, rename",
            {"floor: read both, write as many, fsync, rename", "vorlan single user", "vorlan shared"},
            {}};
    const std::map<std::string, std::function<double()>> runs = {
        {t.names[0],
         [&] {
           return Checked(RunProcess({ROAD_FLOOR_PATH, "export", log, std::to_string(exported), floorDir},
                                     run.work),
                          "floor");
         }},
        {t.names[1], [&] { return VorlanExport(*one, run.single); }},
        {t.names[2], [&] { return VorlanExport(*many, run.shared); }},
    };
    for (int r = 1; r <= run.rounds; ++r) t.Round(runs, run.rng, true);
    t.Print(false);
    run.Add("export T, single user", t, t.names[1], 1.35, false);
    run.Add("export T, shared", t, t.names[2], 1.6, false);
    fs::remove(run.single + "/DATALOG.TXT");
    fs::remove(run.shared + "/DATALOG.TXT");
    fs::remove_all(floorDir);
  }
  for (PtySession* s : {one.get(), many.get()}) {
    for (const std::string& w : s->Warnings()) gProblems.push_back(w);
    if (const int code = s->Quit(); code != 0)
      gProblems.push_back("vorlan ended with " + std::to_string(code) + "; its last output: " + s->Tail());
  }
}

// vorpack on a fresh copy every round; the first one gives the packed sizes.
void PackTable(Run& run) {
  const std::string& log = run.log;
  const std::string packDir = run.work + "/pack", cpDir = run.work + "/cp",
                    floorDir = run.work + "/packfloor";
  fs::create_directories(cpDir);
  fs::create_directories(floorDir);
  CopyLog(log, packDir);
  const Ran first = RunProcess({VORPACK_PATH}, packDir);
  Checked(first, "vorpack");
  const std::uint64_t dbf = SizeOf(packDir + "/VRN5.DBF"), dbt = SizeOf(packDir + "/VRN5.DBT");
  long peak = first.peakKb;
  Table t{"pack (drop the deleted records, rebuild the memo file) on a fresh copy each round",
          "floor: read both, write the packed sizes, fsync",
          {"floor: read both, write the packed sizes, fsync", "cp of both files", "vorpack"},
          {}};
  const std::map<std::string, std::function<double()>> runs = {
      {t.names[0],
       [&] {
         return Checked(RunProcess({ROAD_FLOOR_PATH, "pack", log, std::to_string(dbf),
                                    std::to_string(dbt), floorDir},
                                   run.work),
                        "floor");
       }},
      {t.names[1],
       [&] {
         return Checked(RunProcess({"/bin/cp", log + "/VRN5.DBF", log + "/VRN5.DBT", cpDir + "/"},
                                   run.work),
                        "cp");
       }},
      {t.names[2],
       [&] {
         const Ran ran = RunProcess({VORPACK_PATH}, packDir);
         peak = std::max(peak, ran.peakKb);
         return Checked(ran, "vorpack");
       }},
  };
  for (int r = 1; r <= run.rounds; ++r) {
    CopyLog(log, packDir);
    t.Round(runs, run.rng, true);
  }
  t.Print(false);
  std::printf("  packed: VRN5.DBF %llu bytes, VRN5.DBT %llu bytes; vorpack peak resident %ld kB\n",
              (unsigned long long)dbf, (unsigned long long)dbt, peak);
  run.Add("vorpack (cp " + Fixed(t.Time(t.names[1]), "s") + ")", t, t.names[2], 1.4, false);
  fs::remove_all(packDir);
  fs::remove_all(cpDir);
  fs::remove_all(floorDir);
}

// vorcheck against a sequential read of both files.
void CheckTable(Run& run) {
  long peak = 0;
  Table t{"check (vorcheck of the log)", "floor: sequential read of both files",
          {"floor: sequential read of both files", "vorcheck"}, {}};
  const std::map<std::string, std::function<double()>> runs = {
      {t.names[0], [&] { return Checked(RunProcess({ROAD_FLOOR_PATH, "read", run.log}, run.work), "floor"); }},
      {t.names[1],
       [&] {
         const Ran ran = RunProcess({VORCHECK_PATH}, run.log);
         peak = std::max(peak, ran.peakKb);
         return Checked(ran, "vorcheck");
       }},
  };
  for (int r = 0; r <= run.rounds; ++r) t.Round(runs, run.rng, r > 0);
  t.Print(false);
  std::printf("  vorcheck peak resident (VmHWM): %ld kB\n", peak);
  run.rows.push_back({"vorcheck peak resident", "-", Fixed(double(peak) / 1024, "MB", 1), "-",
                      "<= 16 MB", peak <= 16 * 1024});
  run.Add("vorcheck time", t, t.names[1], 1.5, false);
}

// Start-up: --version of both programs.
void VersionTable(Run& run) {
  Table t{"--version (whole process)", "vorpack --version", {"vorpack --version", "vorlan --version"}, {}};
  const std::map<std::string, std::function<double()>> runs = {
      {t.names[0], [&] { return Checked(RunProcess({VORPACK_PATH, "--version"}, run.work), "vorpack"); }},
      {t.names[1], [&] { return Checked(RunProcess({VORLAN_PATH, "--version"}, run.work), "vorlan"); }},
  };
  for (int r = 0; r <= 30; ++r) t.Round(runs, run.rng, r > 0);
  t.Print(true);
  run.Add("vorlan --version / vorpack --version", t, t.names[1], 1.5, true);
}

// Append: the in-process benchmark, as it is.
void AppendTable(Run& run) {
  std::string out;
  RunProcess({APPEND_BENCH_PATH}, run.work, &out);
  double layer = 0, model = 0, ratio = 0;
  std::printf("\nappend_path_bench:\n%s", out.c_str());
  const std::string road = "append, shared, no syncs (append_path_bench)";
  if (AppendFigures(out, layer, model, ratio))
    run.rows.push_back({road, Fixed(model, "us", 2), Fixed(layer, "us", 2), Times(ratio),
                        "<= 1.20 x", ratio <= 1.2});
  else
    run.rows.push_back({road, "?", "?", "?", "<= 1.20 x", false});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) Fail("usage: roads_bench WORK [ROUNDS]");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a pipe
  Run run;
  run.work = fs::absolute(argv[1]).lexically_normal().string();
  run.rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  run.log = run.work + "/log";
  run.single = run.work + "/single";
  run.shared = run.work + "/shared";
  if (SizeOf(run.log + "/VRN5.DBF") == 0 || SizeOf(run.log + "/VRN5.DBT") == 0)
    Fail("no log in " + run.log + " (make it with roads_log)");
  // ROADS_TABLES (blank-separated: memory search export pack check version append) picks
  // the tables; all by default.
  const char* only = std::getenv("ROADS_TABLES");
  const std::string tables = only && *only ? std::string(" ") + only + " " : "";
  auto wanted = [&tables](const char* name) {
    return tables.empty() || tables.find(std::string(" ") + name + " ") != std::string::npos;
  };
  Configure(run.single, "M");
  Configure(run.shared, "MN");
  std::printf("log: %s: VRN5.DBF %llu bytes, VRN5.DBT %llu bytes\n", run.log.c_str(),
              (unsigned long long)SizeOf(run.log + "/VRN5.DBF"),
              (unsigned long long)SizeOf(run.log + "/VRN5.DBT"));
  RunProcess({ROAD_FLOOR_PATH, "read", run.log}, run.work);  // the page cache warm

  if (wanted("memory")) MemoryTable(run);
  if (wanted("search") || wanted("export")) VorlanTables(run, wanted("search"), wanted("export"));
  if (wanted("pack")) PackTable(run);
  if (wanted("check")) CheckTable(run);
  if (wanted("version")) VersionTable(run);
  if (wanted("append")) AppendTable(run);

  // In the order of the table of targets in bench/README.md.
  const std::vector<std::string> order = {"search, single", "search, shared", "export T, single",
                                          "export T, shared", "vorpack", "vorlan resident",
                                          "vorlan --version", "vorcheck peak", "vorcheck time",
                                          "append"};
  auto rank = [&order](const Row& r) {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (r.road.rfind(order[i], 0) == 0) return i;
    return order.size();
  };
  std::stable_sort(run.rows.begin(), run.rows.end(),
                   [&rank](const Row& a, const Row& b) { return rank(a) < rank(b); });
  std::printf("\n%-46s %12s %12s %8s %10s\n", "road", "floor", "figure", "ratio", "target");
  for (const Row& r : run.rows)
    std::printf("%-46s %12s %12s %8s %10s  %s\n", r.road.c_str(), r.floor.c_str(), r.figure.c_str(),
                r.ratio.c_str(), r.target.c_str(), r.met ? "met" : "MISSED");
  if (gProblems.empty()) return 0;
  std::printf("\nNOT TRUSTWORTHY: the figures above include runs that failed:\n");
  for (const std::string& p : gProblems) std::printf("  %s\n", p.c_str());
  return 1;
}

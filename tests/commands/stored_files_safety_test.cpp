// The stores' files against exports, ids and killed writes, through the
// commands: no export lands among them, an id reaches only its own store's
// files, a name taken by anything is passed over, and what a killed write
// left is removed without touching a write still under way.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "support/command_fixtures.hpp"
#include "support/test_support.hpp"
#include "weekly/weekly_commands.hpp"
#include "weekly/weekly_store.hpp"
#include "weekly/weekly_fixtures.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// The refusal each export gives when its output folder is, or resolves into, the data folder.
constexpr std::string_view kRefused =
    R"({"code":"UNSAFE_OUTPUT_DETECTED","message":"アプリのデータフォルダには出力できません。別の出力先フォルダを選んでください。"})";

// The base fixture. `approved_run` stores the weekly run that the weekly CSV export needs.
class StoredFilesSafety : public testing::DataDirTest {
 protected:
  // A weekly run with one approved row, for the weekly CSV.
  std::string approved_run() {
    const fs::path runs = data_dir() / "weekly_cockpit";
    // One order line for key yj:A at time zero, approved below so the export has a row to write.
    auto run = testing::weekly_run({testing::order_line("yj:A")}, testing::at_millis(0), DrugTextSet{"yj:A"});
    EXPECT_TRUE(save_run(runs, run));
    EXPECT_TRUE(update_decisions(runs, {run.id, {{"yj:A", WeeklyCockpitDecisionStatus::approved, std::nullopt}}}));
    return run.id;
  }
};

TEST_F(StoredFilesSafety, ExportsRefuseTheDataFolder) {
  const fs::path predictions = data_dir() / "inventory_predictions";
  fs::create_directories(predictions);
  write_data_file("inventory_predictions/forecast_corrections.json", "[]");
  const fs::path link = root() / "looks_elsewhere";
  fs::create_directory_symlink(predictions, link);
  const fs::path claims = root() / "claims.cyo";
  std::ofstream(claims) << "YK,1,13,4,1234567,テスト薬局,202604\nRE,1,,202604\nIY,1,610406378,1\n";
  const std::string run_id = approved_run();

  // Each lambda builds one exporter's request with `out` as the output folder, so the same folders
  // can be tried on all four.
  auto market = [&](const fs::path& out) {
    return testing::market_export_json({claims.string()}, out.string()).dump();
  };
  auto dead_stock = [](const fs::path& out) {
    return Json{{"request", {{"outputDir", out.string()}, {"csvWithBom", false}, {"rows", Json::array()}}}}.dump();
  };
  auto pdf = [](const fs::path& out) {
    return Json{{"request", {{"outputDir", out.string()}, {"pdfBytes", {37, 80, 68, 70}}}}}.dump();
  };
  auto weekly_csv = [&](const fs::path& out) {
    return Json{{"request", {{"runId", run_id}, {"outputDir", out.string()}, {"csvWithBom", false},
                             {"decimalPlaces", 1}}}}
        .dump();
  };
  struct Exporter {
    const char* command;
    std::function<std::string(const fs::path&)> payload;
  };
  const Exporter exporters[] = {
      {"anonymize_and_export_market_csv", market},
      {"export_dead_stock_candidates_csv", dead_stock},
      {"save_order_recommendation_pdf", pdf},
      {"export_weekly_cockpit_csv", weekly_csv},
  };
  struct Folder {
    const char* label;
    fs::path path;
  };
  // The data folder itself, a store inside it, a link from outside into that store, and that link
  // followed by `..`. The last leads to the data folder only when the link is resolved before `..`
  // is applied.
  const Folder folders[] = {
      {"the data folder itself", data_dir()},
      {"a store's folder", predictions},
      {"a link leading into it", link},
      {"a path through a link and back", link / ".."},
  };
  // The store's names before any export, compared at the end to show that nothing landed there.
  const auto before = testing::file_names_in(predictions);
  for (const auto& exporter : exporters) {
    for (const auto& folder : folders) {
      SCOPED_TRACE(std::string(exporter.command) + ": " + folder.label);
      const auto answer = call(exporter.command, exporter.payload(folder.path));
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.json, kRefused);
    }
    // A folder outside is still written to.
    const fs::path out = root() / (std::string("out_") + exporter.command);
    fs::create_directories(out);
    const auto answer = call(exporter.command, exporter.payload(out));
    EXPECT_TRUE(answer.ok) << exporter.command << ": " << answer.json;
    // Into an empty folder outside, each export writes exactly one file.
    EXPECT_EQ(testing::file_names_in(out).size(), 1u) << exporter.command;
  }
  EXPECT_EQ(testing::file_names_in(predictions), before);
  // The store still reads after every refused and accepted export.
  EXPECT_TRUE(call("get_inventory_prediction_snapshots").ok);
}

// A store's folder reached by a path that shares nothing with the data
// folder's: a bind mount of it elsewhere, or the folder a link inside the
// data folder leads to. Known by its device and inode, it is refused.
class ExportsByIdentity : public StoredFilesSafety {
 protected:
  // Detaches the mount, if one was made, before the base teardown runs.
  void TearDown() override {
    if (!mounted_.empty()) EXPECT_EQ(::umount2(mounted_.c_str(), MNT_DETACH), 0) << mounted_;
    StoredFilesSafety::TearDown();
  }
  // Binds `source` at `at`; an empty text when done, else why not.
  std::string bind(const fs::path& source, const fs::path& at) {
    fs::create_directories(at);
    // Mounting can be refused by the system. The error text is returned then, and nothing is kept
    // for teardown.
    if (::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::strerror(errno);
    mounted_ = at;
    return {};
  }
  void expect_refused(const fs::path& out) {
    const auto answer = call("export_dead_stock_candidates_csv",
                             Json{{"request", {{"outputDir", out.string()}, {"csvWithBom", false},
                                               {"rows", Json::array()}}}}.dump());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, kRefused);
  }

 private:
  // The mount point to detach at teardown; empty when no mount was made.
  fs::path mounted_;
};

TEST_F(ExportsByIdentity, ABindMountOfAStoresFolderIsRefused) {
  const fs::path datasets = data_dir() / "receipt_datasets";
  fs::create_directories(datasets / "inner");
  const fs::path mount_point = root() / "mounted";
  // Skips rather than fails where mounting is not allowed.
  if (auto why = bind(datasets, mount_point); !why.empty()) GTEST_SKIP() << "a bind mount is not permitted here: " << why;
  // The mount point, a folder inside it, and a path back out through `..` each resolve to the
  // store by device and inode.
  for (const fs::path& out : {mount_point, mount_point / "inner", mount_point / "inner" / ".."}) {
    SCOPED_TRACE(out.string());
    expect_refused(out);
  }
  // Only the planted subfolder remains, so nothing was written into the store through the mount.
  EXPECT_EQ(testing::file_names_in(datasets), std::vector<std::string>{"inner"});
  EXPECT_TRUE(call("get_receipt_datasets").ok);
}

TEST_F(ExportsByIdentity, TheFolderALinkInsideLeadsToIsRefused) {
  const fs::path elsewhere = root() / "datasets_elsewhere";
  fs::create_directories(elsewhere / "inner");
  fs::create_directories(data_dir());
  // The store's own name in the data folder is a link to a folder outside, so that outside folder
  // counts as the store.
  fs::create_directory_symlink(elsewhere, data_dir() / "receipt_datasets");
  for (const fs::path& out : {elsewhere, elsewhere / "inner"}) {
    SCOPED_TRACE(out.string());
    expect_refused(out);
  }
  EXPECT_EQ(testing::file_names_in(elsewhere), std::vector<std::string>{"inner"});
  EXPECT_TRUE(call("get_receipt_datasets").ok);
  // Its neighbour outside is an ordinary folder.
  const fs::path neighbour = root() / "exports";
  fs::create_directories(neighbour);
  // Sharing a parent with the linked folder does not get a folder refused.
  EXPECT_TRUE(call("export_dead_stock_candidates_csv",
                   Json{{"request", {{"outputDir", neighbour.string()}, {"csvWithBom", false},
                                     {"rows", Json::array()}}}}.dump())
                  .ok);
}

TEST_F(StoredFilesSafety, ExportNamesPassOverAnythingStanding) {
  // The name the export would take in this minute and in the next one, so
  // that a minute turning over during the test changes nothing.
  const auto now = now_utc();
  // Names use the local-time minute stamp, so both candidates are formatted the same way the
  // export forms them.
  const std::vector<std::string> stamps{format_local_minute_stamp(now),
                                        format_local_minute_stamp(now + std::chrono::minutes(1))};
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> occupy;
  };
  // None of these occupants is a regular file, yet each takes the name. The export has to skip it
  // rather than follow, write through or replace it.
  const Case cases[] = {
      {"a link leading nowhere", [&](const fs::path& p) { fs::create_symlink(root() / "nowhere" / "x.pdf", p); }},
      {"a link to a folder", [&](const fs::path& p) { fs::create_directory_symlink(root(), p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path out = root() / ("out" + std::to_string(n++));
    fs::create_directories(out);
    // Both stamps' names are taken, so whichever minute the export sees, its plain name is already
    // in use.
    for (const auto& stamp : stamps) c.occupy(out / ("tavrel_order_recommendation_" + stamp + ".pdf"));
    const auto answer =
        call("save_order_recommendation_pdf",
             Json{{"request", {{"outputDir", out.string()}, {"pdfBytes", {37, 80, 68, 70}}}}}.dump());
    ASSERT_TRUE(answer.ok) << answer.json;
    const fs::path written = parse_json(answer.json).value()["outputPdfPath"].get<std::string>();
    // The export moved on to the `_01` name instead of using the taken one.
    EXPECT_TRUE(written.filename().string().ends_with("_01.pdf")) << written;
    EXPECT_EQ(read_file(written).value(), "%PDF");
  }
  // Nothing was created at the dangling link's target, so the export never wrote through it.
  EXPECT_FALSE(fs::exists(root() / "nowhere"));
}

TEST_F(StoredFilesSafety, IdsReachOnlyTheirOwnStoresFiles) {
  write_data_file("inventory_predictions/forecast_corrections.json", "[]");
  write_data_file("inventory_predictions/seasonal_corrections.json", "[]");
  struct Case {
    const char* command;
    const char* id;
  };
  // The store's real file names are refused as snapshot ids, by both get and delete, in any letter
  // case.
  const Case cases[] = {
      {"get_inventory_prediction_snapshot", "forecast_corrections"},
      {"get_inventory_prediction_snapshot", "seasonal_corrections"},
      {"delete_inventory_prediction_snapshot", "forecast_corrections"},
      {"delete_inventory_prediction_snapshot", "seasonal_corrections"},
      {"delete_inventory_prediction_snapshot", "Forecast_Corrections"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.id);
    const auto answer = call(c.command, Json{{"id", c.id}}.dump());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json,
              R"({"code":"UNSAFE_OUTPUT_DETECTED","message":"保存済み予測データのIDが不正です。"})");
  }
  // Both files keep their content, so no delete reached them.
  EXPECT_EQ(read_file(data_dir() / "inventory_predictions" / "forecast_corrections.json").value(), "[]");
  EXPECT_EQ(read_file(data_dir() / "inventory_predictions" / "seasonal_corrections.json").value(), "[]");
}

// A process that lives until the test ends, and the PID of one that is gone.
struct Processes {
  // A child that pauses until the destructor kills it, so its PID is alive for the whole test.
  pid_t alive = ::fork();
  pid_t gone = -1;
  Processes() {
    if (alive == 0) {
      ::pause();
      ::_exit(0);
    }
    // A second child that exits at once and is reaped, so its PID names no running process of this
    // test.
    gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
  }
  // Kills and reaps the paused child so that no process outlives the test.
  ~Processes() {
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
  }
};

TEST_F(StoredFilesSafety, LeftoversOfKilledWritesAreRemovedButNoWriteUnderWay) {
  Processes processes;
  const auto own = ::getpid();
  // Leftover kinds by writer and age; each planted in every folder checked.
  struct Leftover {
    const char* label;
    long long pid;
    bool old;          // last written before this process started
    bool held;         // its writer still holds it locked
    bool first_write;  // removed at a store's first write after start
    bool reset;        // removed by the resets
  };
  // Each row is one kind of leftover, and its flags say which step removes it. A recent file of a
  // gone writer goes at both steps; a living writer's file goes only at a reset. An old file goes
  // at both even though its PID is alive, because it predates this process. A locked file and this
  // process's own survive both.
  const Leftover leftovers[] = {
      {"writer gone", processes.gone, false, false, true, true},
      {"writer alive", processes.alive, false, false, false, true},
      {"old file of a reused PID", processes.alive, true, false, true, true},
      {"still being written", processes.gone, true, true, false, false},
      {"this process's own", own, true, false, false, false},
  };
  std::vector<int> held;
  auto plant = [&](const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    for (const auto& l : leftovers) {
      const fs::path path = folder / (name + ".tmp-" + std::to_string(l.pid) + "-" + std::to_string(&l - leftovers));
      std::ofstream(path) << "{\"events\":";
      if (l.old) {
        // Access and modification times are both set far in the past, well before this process
        // started.
        const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
      }
      if (l.held) {
        // The file is held open with an exclusive flock until the end of the test, as a writer
        // still under way would hold it.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::flock(fd, LOCK_EX);
        held.push_back(fd);
      }
    }
  };
  // True when the `.tmp-` names left in `folder` are exactly those of the rows whose flag
  // `removed` is false; other names are ignored.
  auto left = [&](const fs::path& folder, bool Leftover::*removed) {
    std::vector<std::string> expected;
    for (const auto& l : leftovers) {
      if (!(l.*removed)) expected.push_back(l.label);
    }
    std::vector<std::string> found;
    for (const auto& name : testing::file_names_in(folder)) {
      const auto dash = name.rfind('-');
      if (name.find(".tmp-") == std::string::npos || dash == std::string::npos) continue;
      // The row index comes from the suffix after the last dash, which is the same in every
      // folder.
      found.push_back(leftovers[std::stoi(name.substr(dash + 1))].label);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    return found == expected;
  };

  // The first write of a store after start.
  struct FirstWrite {
    const char* folder;
    const char* file;
    const char* command;
    std::string payload;
  };
  // The settings payload is the current settings answer, wrapped as `settings` when sent. The
  // package request is a full package for a drug key not stored before.
  const FirstWrite writes[] = {
      {"", "settings.json", "update_settings", call("get_settings").json},
      {"order_recommendation", "preferred_order_packages.json", "save_preferred_order_package_command",
       R"({"request":{"drugKey":"a","package":{"packageKey":"k","label":"l","packageUnitQuantity":1,)"
       R"("packageUnitUnit":"錠","packageTotalQuantity":1,"packageTotalUnit":"錠","packageQuantity":1,)"
       R"("packageUnit":"錠","packageForm":"PTP","salesPackageUnitCode":null,"hot13":"h",)"
       R"("individualDrugCode":"i","receiptCodes":[],"unitMatches":true,"preferred":false}}})"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.command);
    // Settings live directly in the data folder, so its folder entry is empty.
    const fs::path folder = data_dir() / w.folder;
    plant(folder, w.file);
    const auto answer = call(w.command, w.command == std::string("update_settings")
                                            ? R"({"settings":)" + w.payload + "}"
                                            : w.payload);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_TRUE(left(folder, &Leftover::first_write)) << ::testing::PrintToString(testing::file_names_in(folder));
  }

  // Both resets, in every folder they clear.
  struct Reset {
    const char* command;
    const char* payload;
    std::vector<const char*> folders;
  };
  // The second reset also clears stock snapshots, besides the three folders the first one clears.
  const Reset resets[] = {
      {"reset_business_diagnosis_data", "null", {"receipt_datasets", "inventory_predictions", "weekly_cockpit"}},
      {"reset_inventory_prediction_data",
       R"({"regenerateKey":true})",
       {"receipt_datasets", "inventory_predictions", "weekly_cockpit", "stock_snapshots"}},
  };
  for (const auto& r : resets) {
    SCOPED_TRACE(r.command);
    for (const char* folder : r.folders) {
      // Each folder is emptied first, so only freshly planted leftovers are judged.
      fs::remove_all(data_dir() / folder);
      plant(data_dir() / folder, "x.json");
    }
    const auto answer = call(r.command, r.payload);
    ASSERT_TRUE(answer.ok) << answer.json;
    for (const char* folder : r.folders) {
      EXPECT_TRUE(left(data_dir() / folder, &Leftover::reset))
          << folder << ": " << ::testing::PrintToString(testing::file_names_in(data_dir() / folder));
    }
  }
  // Locks are released only now, after every check that relied on a held leftover.
  for (int fd : held) ::close(fd);
}

}  // namespace
}  // namespace tavrel

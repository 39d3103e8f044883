/*
 * Tests how exports get file names of their own in a folder. create_unique_path tries
 * prefix_stamp.ext and then the suffixes _01 to _99, and fails with a fixed message once all 100
 * are taken. write_file_exclusive_first_free writes to the first name in its list that is still
 * free when the file is created, moving on when another writer took a name in the meantime.
 * write_unique_export_file is run from several forked processes at once, to show that each export
 * lands under a distinct name with its bytes whole.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "platform/export_paths.hpp"
#include "platform/files.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Reads the file's bytes in full; if the file cannot be opened the stream is failed and an empty
// string comes back.
std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UniqueExportName, NumbersFromZeroOneToNinetyNine) {
  auto dir = testing::make_temp_dir("tavrel-unique");
  // Creating the file marks the name as used, so the next create_unique_path call must pass it by.
  auto take = [&](const std::filesystem::path& p) { std::ofstream(p) << "x"; };
  auto first = create_unique_path(dir, "tavrel_market_adopted_drugs", "csv", "20261214_0930").value();
  EXPECT_EQ(first.filename(), "tavrel_market_adopted_drugs_20261214_0930.csv");
  take(first);
  auto second = create_unique_path(dir, "tavrel_market_adopted_drugs", "csv", "20261214_0930").value();
  EXPECT_EQ(second.filename(), "tavrel_market_adopted_drugs_20261214_0930_01.csv");
  take(second);
  EXPECT_EQ(create_unique_path(dir, "tavrel_market_adopted_drugs", "csv", "20261214_0930")->filename(),
            "tavrel_market_adopted_drugs_20261214_0930_02.csv");
  // Together with the plain name and _01 taken below, this fills all 100 names for prefix "p" and
  // stamp "s", from p_s.csv through p_s_99.csv.
  for (int n = 2; n <= 99; ++n) {
    char name[80];
    std::snprintf(name, sizeof name, "p_s_%02d.csv", n);
    take(dir / name);
  }
  take(dir / "p_s.csv");
  take(dir / "p_s_01.csv");
  auto full = create_unique_path(dir, "p", "csv", "s");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message, "一意な出力ファイル名を作成できませんでした。");
  // The exhaustion error carries no file name.
  EXPECT_FALSE(full.error().file_name.has_value());
  std::filesystem::remove_all(dir);
}

// Another writer taking names between the look and the creation, played by
// the producer itself: the file goes to the next free name, or, with none
// left, nothing is created and nothing taken is touched.
TEST(UniqueExportName, ANameTakenWhileTheFileIsWrittenMovesItToTheNextFreeOne) {
  struct Case {
    std::size_t taken_meanwhile;
    std::optional<std::size_t> lands_at;
  };
  // Taking name 0 lands the write at name 1, and taking names 0 and 1 lands it at name 2. Taking
  // all three leaves no free name and gives file_exists.
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, std::nullopt}}) {
    SCOPED_TRACE(c.taken_meanwhile);
    auto dir = testing::make_temp_dir("tavrel-unique");
    const std::vector<fs::path> names{dir / "p_s.csv", dir / "p_s_01.csv", dir / "p_s_02.csv"};
    // The names are taken inside the callback, before write runs, to act as another writer between
    // the look and the creation. The call returns the index of the name that was used.
    auto written = write_file_exclusive_first_free(names, [&](const auto& write) {
      for (std::size_t i = 0; i < c.taken_meanwhile; ++i) {
        // A link leading nowhere counts as taken like a file.
        if (i == 1) fs::create_symlink(dir / "nowhere", names[i]);
        else std::ofstream(names[i]) << "other";
      }
      return write("mine");
    });
    if (c.lands_at) {
      ASSERT_TRUE(written.has_value()) << written.error().message();
      EXPECT_EQ(*written, *c.lands_at);
      EXPECT_EQ(content_of(names[*c.lands_at]), "mine");
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error(), std::errc::file_exists);
    }
    // The first name keeps the other writer's content in every case, so a taken file is never
    // overwritten.
    EXPECT_EQ(content_of(names[0]), "other");
    // The folder holds only the taken names plus the one written file, so no temporary file is
    // left behind.
    EXPECT_EQ(testing::file_names_in(dir).size(), c.lands_at ? *c.lands_at + 1 : names.size()) << "no temporary file left";
    fs::remove_all(dir);
  }
}

// Exports from several processes at once into one folder, in the same
// minute: each gets a name of its own, none overwrites another, and only
// when the 100 names are used up does one fail, as when they were taken before.
TEST(UniqueExportName, ExportsFromSeveralProcessesAtOnceEachGetANameOfTheirOwn) {
  struct Case {
    int writers;
    int exports_each;
    int written;
  };
  // 8 writers with 5 exports each ask for 40 names, which fit. 8 with 13 ask for 104, so 100 are
  // written and 4 fail on exhaustion.
  for (const Case c : {Case{8, 5, 40}, Case{8, 13, 100}}) {
    SCOPED_TRACE(std::to_string(c.writers) + " x " + std::to_string(c.exports_each));
    auto dir = testing::make_temp_dir("tavrel-unique");
    // Each child closes its own copy of the barrier's write end and blocks in read. Once the
    // parent closes its copy, every read returns EOF together, releasing the writers at once. The
    // loop retries only while read reports an error.
    int barrier[2];
    int outcomes[2];
    ASSERT_EQ(::pipe(barrier), 0);
    ASSERT_EQ(::pipe(outcomes), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < c.writers; ++w) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(barrier[1]);
        char byte;
        while (::read(barrier[0], &byte, 1) < 0) {
        }
        for (int e = 0; e < c.exports_each; ++e) {
          const std::string bytes = "writer " + std::to_string(w) + " export " + std::to_string(e) + "\n";
          auto written = write_unique_export_file(dir, "tavrel_market_adopted_drugs", "csv", "20261214_0930", bytes,
                                                  "CSVを書き込めませんでした。");
          // Each export reports one byte: 'w' when written, 'u' for the name-exhaustion message,
          // and 'x' for any other failure.
          const char outcome = written ? 'w'
                               : written.error().message == "一意な出力ファイル名を作成できませんでした。" ? 'u'
                                                                                                       : 'x';
          // _Exit leaves the forked child without running atexit handlers or static destructors;
          // exit status 2 marks a lost outcome byte.
          if (::write(outcomes[1], &outcome, 1) != 1) std::_Exit(2);
        }
        std::_Exit(0);
      }
      children.push_back(pid);
    }
    ::close(barrier[0]);
    ::close(barrier[1]);  // releases every writer at once
    ::close(outcomes[1]);
    // The parent has already closed its write end of the outcomes pipe, so once every child has
    // exited, the read loop below ends at EOF.
    for (pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<char, int> counted;
    char outcome;
    while (::read(outcomes[0], &outcome, 1) == 1) ++counted[outcome];
    ::close(outcomes[0]);
    const int asked = c.writers * c.exports_each;
    std::map<char, int> expected{{'w', c.written}};
    // A 'u' count is expected only when more exports were asked for than the 100 names.
    if (asked > c.written) expected['u'] = asked - c.written;
    EXPECT_EQ(counted, expected);
    // Every name from the plain one on, each holding one export's bytes whole.
    const auto names = testing::file_names_in(dir);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(c.written));
    std::set<std::string> contents;
    for (const auto& name : names) contents.insert(content_of(dir / name));
    // Every export writes different bytes, so as many distinct contents as files shows that no
    // export replaced another.
    EXPECT_EQ(contents.size(), names.size());
    for (const auto& text : contents) EXPECT_TRUE(text.starts_with("writer ") && text.ends_with("\n")) << text;
    // The plain name must come first. The last name is _39 for 40 exports (plain plus _01 to _39)
    // or _99 for 100, so the numbers are used without gaps.
    EXPECT_EQ(names.front(), "tavrel_market_adopted_drugs_20261214_0930.csv");
    EXPECT_EQ(names.back(), c.written == 100 ? "tavrel_market_adopted_drugs_20261214_0930_99.csv"
                                             : "tavrel_market_adopted_drugs_20261214_0930_39.csv");
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace tavrel

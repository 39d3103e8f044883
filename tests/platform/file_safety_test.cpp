// Files that are not what their names say: a FIFO, a link to /dev/zero, a
// folder or a huge file in place of an input or a stored file is refused at
// once; a ZIP bomb is refused quickly in little memory; what the application
// stores is the user's alone and flushed before it counts; a damaged dataset
// is named in the error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include "claims/claims_test_support.hpp"
#include "package_master/hot_parse.hpp"
#include "package_master/hot_source.hpp"
#include "claims/patient_key.hpp"
#include "platform/data_dir.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"
#include "platform/zip_archive.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/drug_master.hpp"
#include "claims/parser.hpp"
#include "stock_import/csv_sniffer.hpp"
#include "support/test_support.hpp"
#include "support/watchdog.hpp"
#include "weekly/weekly_store.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::process_processor_time;
using testing::Watchdog;

// A refusal costs a few milliseconds of processor time; reading on into
// what it should refuse costs far more.
constexpr std::chrono::seconds kRefusalTime{1};

// How a bad file is put in place of a good one.
enum class Bad { fifo, dev_zero_link, folder, oversize };

// Names the bad kind in each trace; "?" is answered only for a value outside the four listed.
const char* label_of(Bad bad) {
  switch (bad) {
    case Bad::fifo: return "FIFO";
    case Bad::dev_zero_link: return "link to /dev/zero";
    case Bad::folder: return "folder";
    case Bad::oversize: return "oversize";
  }
  return "?";
}

// Makes `path` the bad file; an oversize file is sparse (`limit` + 1 bytes
// long, none of them written).
void plant(Bad bad, const fs::path& path, std::uint64_t limit) {
  // Stored files lie in subfolders such as receipt_datasets, so the parent is created before the
  // bad file is planted.
  fs::create_directories(path.parent_path());
  switch (bad) {
    // A reader that opened the FIFO without care would block waiting for a writer.
    case Bad::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    // /dev/zero never ends, so only a check made before reading, or a size limit, stops a reader.
    case Bad::dev_zero_link: fs::create_symlink("/dev/zero", path); break;
    case Bad::folder: fs::create_directory(path); break;
    case Bad::oversize: {
      // O_EXCL makes the open fail, and the assertion with it, if something already sits at the
      // path.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      // Truncating up to limit + 1 gives a file one byte over the limit without writing any data.
      // With a limit of 1 MiB the file reports 1048577 bytes.
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(limit + 1)), 0);
      ::close(fd);
      break;
    }
  }
}

constexpr Bad kAllBad[] = {Bad::fifo, Bad::dev_zero_link, Bad::folder, Bad::oversize};

TEST(SpecialFiles, InputFilesAreRefusedAtOnce) {
  struct Kind {
    const char* name;
    const char* file;
    std::uint64_t limit;
    std::function<std::optional<Error>(const fs::path&)> read;  // the failure, none when read
    const char* message;
  };
  // Turns an expected-style result into its error, or into none when the read succeeded.
  auto failure_of = [](const auto& result) -> std::optional<Error> {
    if (result) return std::nullopt;
    return result.error();
  };
  const Kind kinds[] = {
      {"claims", "2024-04.cyo", file_limits::claims_file.max_bytes,
       [&](const fs::path& p) { return failure_of(read_claims_file(p)); }, "ファイルを読み取れませんでした。"},
      {"drug master CSV", "y.csv", file_limits::master_file.max_bytes,
       [&](const fs::path& p) { return failure_of(load_drug_master(p.string())); },
       "医薬品マスターを読み取れませんでした。"},
      {"drug master ZIP", "y.zip", file_limits::master_file.max_bytes,
       [&](const fs::path& p) { return failure_of(load_drug_master(p.string())); },
       "医薬品マスターを読み取れませんでした。"},
      {"stock CSV", "stock.tsv", file_limits::stock_file.max_bytes,
       [&](const fs::path& p) { return failure_of(stock_import::read_stock_csv(p)); }, "現在庫CSVを読み取れませんでした。"},
      {"HOT master ZIP", "hot.zip", file_limits::hot_master_file.max_bytes,
       [&](const fs::path& p) { return failure_of(read_hot_source(p)); }, "HOTコードマスターを読み取れませんでした。"},
      {"HOT master TXT", "hot.txt", file_limits::hot_master_file.max_bytes,
       [&](const fs::path& p) { return failure_of(read_hot_source(p)); }, "HOTコードマスターを読み取れませんでした。"},
  };
  const Watchdog watchdog(std::chrono::seconds(120));
  for (const auto& kind : kinds) {
    for (Bad bad : kAllBad) {
      SCOPED_TRACE(std::string(kind.name) + ", " + label_of(bad));
      testing::ScratchDir dir;
      const fs::path path = dir.path() / kind.file;
      plant(bad, path, kind.limit);
      // Processor time is measured, so reading on through /dev/zero or the sparse file, which
      // spends processor time, would cross kRefusalTime.
      const auto start = process_processor_time();
      const auto failure = kind.read(path);
      EXPECT_LT(process_processor_time() - start, kRefusalTime);
      ASSERT_TRUE(failure.has_value());
      // Each refusal is read_failed with the kind's message and the bare file name, never the
      // scratch path.
      EXPECT_EQ(*failure, (Error{ErrorCode::read_failed, kind.message, kind.file}));
    }
  }
}

// FileReadRules gives a byte limit and whether the file is stored. A stored file may not be a
// link, while an input may.
TEST(SpecialFiles, ReadingStopsAtTheLimitAndKeepsOrdinaryFiles) {
  testing::ScratchDir dir;
  const auto good = dir.write("good.txt", "abc");
  const auto link = dir.path() / "link.txt";
  fs::create_symlink(good, link);
  struct Case {
    const char* label;
    fs::path path;
    FileReadRules rules;
    std::optional<std::errc> error;
  };
  const Case cases[] = {
      {"within the limit", good, {3, false}, std::nullopt},
      {"one byte over", good, {2, false}, std::errc::file_too_large},
      {"an input may be a link", link, {3, false}, std::nullopt},
      {"a stored file may not", link, {3, true}, std::errc::too_many_symbolic_link_levels},
      {"a folder", dir.path(), {3, false}, std::errc::is_a_directory},
      {"a device", "/dev/null", {3, false}, std::errc::not_supported},
  };
  for (const auto& c : cases) {
    auto read = read_file(c.path, c.rules);
    if (!c.error) {
      EXPECT_EQ(read, std::string("abc")) << c.label;
    } else {
      EXPECT_EQ(read, std::unexpected(std::make_error_code(*c.error))) << c.label;
    }
  }

  // A file that grows past its limit while it is read (fstat saw it small).
  const fs::path fifo_like = dir.path() / "growing.txt";
  std::ofstream(fifo_like) << "12";
  auto file = ReadableFile::open(fifo_like, {4, false});
  ASSERT_TRUE(file);
  std::ofstream(fifo_like, std::ios::app) << "345";
  char buffer[16];
  EXPECT_EQ(file->read_some(buffer, sizeof buffer), std::unexpected(std::make_error_code(std::errc::file_too_large)));
}

class StoredSpecialFiles : public testing::DataDirTest {};

// Every stored file is planted as each bad kind in turn, and the matching command must refuse it
// within kRefusalTime.
TEST_F(StoredSpecialFiles, AreRefusedAtOnceAndNamedWhileListed) {
  struct Kind {
    const char* file;  // in the data folder
    const char* command;
    std::uint64_t limit;
    const char* message;  // the error's message; none when the listing goes on without the file
  };
  // A record read during a listing is named in the message after ": ". Stock snapshots are the one
  // listing that goes on without the bad file and answers an empty list.
  const Kind kinds[] = {
      {"settings.json", "get_settings", file_limits::stored_small.max_bytes, "設定を読み取れませんでした。"},
      {"history.json", "get_conversion_history", file_limits::stored_small.max_bytes, "履歴を読み取れませんでした。"},
      {"receipt_datasets/receipt_dataset_1.json", "get_receipt_datasets", file_limits::stored_record.max_bytes,
       "保存済み加工データを読み取れませんでした。: receipt_dataset_1.json"},
      {"inventory_predictions/inventory_prediction_1.json", "get_inventory_prediction_snapshots",
       file_limits::stored_record.max_bytes, "保存済み予測データを読み取れませんでした。: inventory_prediction_1.json"},
      {"conversion_snapshots/c_1.json", "get_conversion_snapshots", file_limits::stored_record.max_bytes,
       "保存済み変換データを読み取れませんでした。: c_1.json"},
      {"stock_snapshots/stock_snapshot_1.json", "get_stock_snapshots", file_limits::stored_record.max_bytes, nullptr},
      {"stock_column_mappings/stock_mapping_1.json", "list_stock_column_mappings_command",
       file_limits::stored_small.max_bytes, "カラム対応を読み取れませんでした。: stock_mapping_1.json"},
      {"hot_code_master/master.json", "get_hot_code_master_summary_command", file_limits::stored_record.max_bytes,
       "HOTコードマスターを読み取れませんでした。"},
      {"order_recommendation/preferred_order_packages.json", "get_preferred_order_packages_command",
       file_limits::stored_small.max_bytes, "いつもの包装単位を読み取れませんでした。"},
      {"weekly_cockpit/weekly_cockpit_1.json", "get_latest_weekly_cockpit", file_limits::stored_record.max_bytes,
       "週次在庫を読み込めませんでした。: weekly_cockpit_1.json"},
  };
  const Watchdog watchdog(std::chrono::seconds(120));
  for (const auto& kind : kinds) {
    for (Bad bad : kAllBad) {
      SCOPED_TRACE(std::string(kind.file) + ", " + label_of(bad));
      std::error_code ec;
      // The whole data folder is wiped before each plant, so a bad file from one case never meets
      // the next. The error code is ignored for a folder that is not there yet.
      fs::remove_all(data_dir(), ec);
      plant(bad, data_dir() / kind.file, kind.limit);
      const auto start = process_processor_time();
      const auto answer = call(kind.command);
      EXPECT_LT(process_processor_time() - start, kRefusalTime);
      if (!kind.message) {
        EXPECT_EQ(answer.json, "[]");
        continue;
      }
      ASSERT_FALSE(answer.ok) << answer.json;
      EXPECT_EQ(parse_json(answer.json).value()["message"], kind.message);
    }
  }

  // A link in place of a stored file is not followed, even to a good file.
  std::error_code ec;
  fs::remove_all(data_dir(), ec);
  write_data_file("elsewhere.json", "{}");
  fs::create_symlink(data_dir() / "elsewhere.json", data_dir() / "settings.json");
  EXPECT_EQ(call("get_settings").json, R"({"code":"READ_FAILED","message":"設定を読み取れませんでした。"})");
}

// The key file has its own rule: a FIFO, a link or a folder is an error, while a file far over the
// limit is replaced.
TEST_F(StoredSpecialFiles, TheKeyFileIsNeverReadThroughOrReplacedUnlessTooLong) {
  const fs::path key = data_dir() / kSecretKeyFileName;
  const Watchdog watchdog(std::chrono::seconds(120));
  for (Bad bad : kAllBad) {
    SCOPED_TRACE(label_of(bad));
    std::error_code ec;
    fs::remove_all(data_dir(), ec);
    plant(bad, key, file_limits::key_file.max_bytes);
    const auto start = process_processor_time();
    auto loaded = load_or_create_secret_key();
    EXPECT_LT(process_processor_time() - start, kRefusalTime);
    if (bad == Bad::oversize) {
      // Far too long to be a key: replaced, as a key of any wrong length is.
      ASSERT_TRUE(loaded);
      // The new key is 32 bytes.
      EXPECT_EQ(fs::file_size(key), 32u);
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().message, "患者キー用のローカル秘密鍵を読み取れませんでした。");
    }
  }
}

// A raw deflate stream of `mebibytes` MiB of zeros and its CRC-32, made
// without ever holding the zeros: one MiB deflated with a full flush (its
// blocks then stand alone) is repeated, and an empty final block ends it.
struct Deflated {
  // The raw deflate stream, the CRC-32 of the inflated zeros, and their inflated length in bytes.
  std::string bytes;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};
Deflated deflated_zeros(std::uint64_t mebibytes) {
  const std::string mib(1 << 20, '\0');
  z_stream z{};
  // Level 9 with window bits -15 makes a raw stream with no zlib header or trailer, as a ZIP
  // member holds.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string block(1 << 16, '\0');
  // Feeds the input, or none, with the given flush. It keeps draining output in 64 KiB blocks
  // while deflate fills a whole block, since a full block may mean more output is waiting.
  auto run = [&](const std::string* input, int flush) {
    std::string out;
    z.next_in = input ? reinterpret_cast<Bytef*>(const_cast<char*>(input->data())) : nullptr;
    z.avail_in = input ? static_cast<uInt>(input->size()) : 0;
    do {
      z.next_out = reinterpret_cast<Bytef*>(block.data());
      z.avail_out = static_cast<uInt>(block.size());
      deflate(&z, flush);
      out.append(block.data(), block.size() - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  };
  // Z_FULL_FLUSH ends the piece on a byte boundary and resets the dictionary. Copies placed end to
  // end then form one valid stream, with no copy referring back into another.
  const std::string piece = run(&mib, Z_FULL_FLUSH);
  // Finishing with no input adds only the empty final block.
  const std::string end = run(nullptr, Z_FINISH);
  deflateEnd(&z);
  Deflated d;
  const uLong piece_crc = crc32(0, reinterpret_cast<const Bytef*>(mib.data()), static_cast<uInt>(mib.size()));
  for (std::uint64_t i = 0; i < mebibytes; ++i) {
    d.bytes += piece;
    // crc32_combine gives the CRC of the concatenation from the two CRCs and the second part's
    // length, so the CRC of 1024 MiB is built without inflating anything.
    d.crc = static_cast<std::uint32_t>(i == 0 ? piece_crc : crc32_combine(d.crc, piece_crc, mib.size()));
  }
  d.bytes += end;
  // For 1024 MiB this is 1073741824 bytes, which still fits the 32-bit size fields the ZIP headers
  // use.
  d.size = mebibytes << 20;
  return d;
}

// A ZIP archive of one deflated member whose headers give `recorded_size`
// as its inflated size.
std::string zip_of(const std::string& name, const Deflated& data, std::uint32_t recorded_size) {
  std::string out;
  // ZIP fields are little-endian: u16 writes the low byte first, and u32 writes its low half
  // first.
  auto u16 = [&](std::uint32_t v) { out.push_back(char(v & 0xff)), out.push_back(char((v >> 8) & 0xff)); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
  auto common = [&] {
    u16(20), u16(0), u16(8), u16(0), u16(0x21);  // version, flags, deflate, time, date
    // The CRC and compressed size are true. The inflated size is whatever the caller records,
    // which lets a header lie.
    u32(data.crc), u32(static_cast<std::uint32_t>(data.bytes.size())), u32(recorded_size);
    u16(static_cast<std::uint32_t>(name.size())), u16(0);
  };
  // The local header comes first, followed by the name and the compressed bytes.
  u32(0x04034b50);
  common();
  out += name;
  out += data.bytes;
  // The central directory's offset, which the end record must hold.
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  // The central directory entry adds the made-by version before the fields it shares with the
  // local header.
  u32(0x02014b50), u16(20);
  common();
  u16(0), u16(0), u16(0), u32(0), u32(0);  // comment, disk, attributes, local header at 0
  out += name;
  const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory_at;
  // The end record: disk numbers 0, one entry on this disk and in all, the directory's size and
  // offset, and no comment.
  u32(0x06054b50), u16(0), u16(0), u16(1), u16(1), u32(directory_size), u32(directory_at), u16(0);
  return out;
}

// What a child process did: its exit status, the most memory it held
// resident (MiB) and the processor time it used.
struct ChildRun {
  int status = -1;
  long resident_mib = 0;
  std::chrono::microseconds processor_time{0};
};

// The work runs in a forked child, so ru_maxrss and the processor time from wait4 belong to the
// work alone, not to the test process that already holds the compressed gigabyte. The answer is
// the exit status, or -1 when the child did not exit normally.
ChildRun in_child(const std::function<bool()>& work) {
  const pid_t pid = ::fork();
  // std::_Exit ends the child without running the destructors and atexit handlers copied from the
  // parent.
  if (pid == 0) std::_Exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  auto time_of = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
  // ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024,
          time_of(usage.ru_utime) + time_of(usage.ru_stime)};
}

TEST(ZipBomb, AGigabyteMemberIsRefusedQuicklyInLittleMemory) {
  const Deflated gigabyte = deflated_zeros(1024);
  // A gigabyte of zeros deflates to under 2 MiB, so the archive is small while its member is huge.
  ASSERT_LT(gigabyte.bytes.size(), 2u << 20);  // about a thousandth
  testing::ScratchDir dir;
  struct Case {
    const char* label;
    std::string archive;
    std::function<bool(const fs::path&)> refused;
  };
  const std::string hot_message = "ZIP内の販売包装単位コード付きHOTファイルを取得できませんでした。";
  const Case cases[] = {
      {"drug master", zip_of("y_ALL.csv", gigabyte, static_cast<std::uint32_t>(gigabyte.size)),
       [](const fs::path& p) {
         auto master = load_drug_master(p.string());
         return !master && master.error().message == "医薬品マスターZIPを解析できませんでした。";
       }},
      {"HOT master", zip_of("MEDIS20250101_H.TXT", gigabyte, static_cast<std::uint32_t>(gigabyte.size)),
       [&](const fs::path& p) {
         auto source = read_hot_source(p);
         return !source && source.error().message == hot_message;
       }},
  };
  const Watchdog watchdog(std::chrono::seconds(120));
  for (const auto& c : cases) {
    const fs::path path = dir.write(std::string(c.label) + ".zip", c.archive);
    const ChildRun run = in_child([&] { return c.refused(path); });
    EXPECT_EQ(run.status, 0) << c.label;
    // Inflating the gigabyte would take seconds of processor time.
    EXPECT_LT(run.processor_time, kRefusalTime) << c.label;
    // The member would inflate to 1024 MiB; staying under 200 MiB resident shows it was never held
    // whole.
    EXPECT_LT(run.resident_mib, 200) << c.label;
  }
}

// ZipArchive::open takes a cap on all content read from the archive, and entry_content takes a cap
// for one member. Both caps are counted against the bytes actually inflated, not against the
// header's size.
TEST(ZipBomb, InflatingIsCappedWhateverTheHeadersSay) {
  const Deflated eight = deflated_zeros(8);
  struct Case {
    const char* label;
    std::uint32_t recorded_size;
    std::uint64_t member_cap, total_cap;
    bool read;
  };
  const Case cases[] = {
      {"true size within both caps", 8 << 20, 8 << 20, 8 << 20, true},
      {"true size over the member cap", 8 << 20, (8 << 20) - 1, 64 << 20, false},
      {"true size over the archive's total", 8 << 20, 64 << 20, (8 << 20) - 1, false},
      {"a lying size, over the member cap", 1000, 1 << 20, 64 << 20, false},
      {"a lying size, over the total", 1000, 64 << 20, 1 << 20, false},
  };
  for (const auto& c : cases) {
    auto archive = ZipArchive::open(zip_of("a.csv", eight, c.recorded_size), c.total_cap);
    ASSERT_TRUE(archive) << c.label;
    auto content = archive->entry_content(0, c.member_cap);
    EXPECT_EQ(content.has_value(), c.read) << c.label;
    if (content) {
      // The content is the true 8 MiB, not the recorded size.
      EXPECT_EQ(content->size(), eight.size) << c.label;
    }
  }
  // What one entry took counts against the next.
  auto archive = ZipArchive::open(zip_of("a.csv", eight, 8 << 20), (12 << 20));
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->entry_content(0, 8 << 20));
  EXPECT_EQ(archive->entry_content(0, 8 << 20), std::unexpected(ZipError::entry_too_large));
}

TEST(MasterLines, ATextOfMoreLinesThanAnyMasterIsRefused) {
  testing::ScratchDir dir;
  // Each newline ends one empty line, so this is exactly one line over the limit.
  const std::string too_many(file_limits::master_lines + 1, '\n');
  const std::string enough(file_limits::master_lines, '\n');

  auto master = load_drug_master(dir.write("y.csv", too_many));
  ASSERT_FALSE(master);
  EXPECT_EQ(master.error(),
            (Error{ErrorCode::parse_failed, "医薬品マスターの行数が多すぎるため読み込めませんでした。", "y.csv"}));
  // Exactly master_lines lines passes the count check.
  EXPECT_TRUE(load_drug_master(dir.write("ok.csv", enough)));

  const std::string hot_too_many(file_limits::hot_master_lines + 1, '\n');
  const std::string hot_enough(file_limits::hot_master_lines, '\n');
  // The HOT text is handed straight to the parser as the file's bytes, with hot.txt as the name
  // the error carries.
  HotSourceFile source{"hot.txt", "", hot_too_many, std::nullopt};
  auto parsed = parse_hot_code_entries(source);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), (Error{ErrorCode::parse_failed,
                                       "HOTコードマスターの行数が多すぎるため読み込めませんでした。", "hot.txt"}));
  source.bytes = hot_enough;
  // Exactly hot_master_lines lines still fails, since every line is empty, but with another
  // message: the count check itself passed.
  EXPECT_NE(parse_hot_code_entries(source).error().message, parsed.error().message);
}

class StoredFileModes : public testing::DataDirTest {
 protected:
  // A fixed umask of 022 makes the expected modes independent of the runner's umask; TearDown puts
  // the old one back.
  void SetUp() override {
    DataDirTest::SetUp();
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    DataDirTest::TearDown();
  }
  static mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // lstat reports a link itself. The mask keeps the permission bits together with setuid, setgid
    // and sticky.
    return st.st_mode & 07777;
  }

 private:
  mode_t old_umask_ = 0;
};

// Under umask 022, ordinary creation would give 0755 folders and 0644 files, so 0700 and 0600 show
// the application sets these modes itself.
TEST_F(StoredFileModes, TheDataFolderIsTheUsersAloneAndExportsAreOrdinary) {
  ASSERT_TRUE(call("update_settings",
                   R"({"settings":{"csvWithBom":false,"includeQuantityStatsByDefault":true,"decimalPlaces":2,)"
                   R"("confirmOverwrite":true,"checkUpdatesOnStartup":true,"saveHistory":false,)"
                   R"("includeInputFileNamesInReport":true}})")
                  .ok);
  ASSERT_TRUE(load_or_create_secret_key());
  const auto datasets = data_dir() / kReceiptDatasetFolder;
  auto dataset = save_receipt_dataset(datasets, NewReceiptDataset{});
  ASSERT_TRUE(dataset);
  WeeklyCockpitRun run;
  run.id = "weekly_cockpit_1";
  const auto weekly = weekly_cockpit_dir().value();
  ASSERT_TRUE(save_run(weekly, run));
  ASSERT_TRUE(write_run(weekly, run));

  for (const auto& folder : {data_dir(), datasets, weekly}) EXPECT_EQ(mode_of(folder), 0700u) << folder;
  for (const auto& file : {data_dir() / "settings.json", data_dir() / kSecretKeyFileName,
                           datasets / (dataset->id + ".json"), weekly / "weekly_cockpit_1.json"}) {
    EXPECT_EQ(mode_of(file), 0600u) << file;
  }

  // Exports in a folder of the user's: the usual access under the umask.
  testing::ScratchDir out;
  ASSERT_TRUE(write_file_exclusive(out.path() / "orders.csv", "a\n"));
  ASSERT_TRUE(write_file_atomic(out.path() / "report.json", "{}"));
  // 0644 is 0666 under the umask of 022.
  EXPECT_EQ(mode_of(out.path() / "orders.csv"), 0644u);
  EXPECT_EQ(mode_of(out.path() / "report.json"), 0644u);
}

// The user's own folder open to others is closed wherever a link leads; one
// another user owns, or one shared on purpose and open to others, is refused
// and left as it stands.
TEST(DataFolderModes, AnOpenDataFolderIsClosedWhereverALinkLeadsAndAnotherUsersOrASharedOneRefused) {
  testing::ScratchDir dir;
  const auto folder = dir.path() / "tavrelorrin";
  const auto elsewhere = dir.path() / "elsewhere";
  const auto link = dir.path() / "linked";
  const auto others = dir.path() / "others";
  const auto link_to_others = dir.path() / "linked-to-others";
  const auto shared = dir.path() / "shared";
  const auto link_to_shared = dir.path() / "linked-to-shared";
  const auto closed_sticky = dir.path() / "closed-sticky";
  // Every folder starts as 0755, open to others.
  for (const auto& f : {folder, elsewhere, others, shared, closed_sticky}) {
    fs::create_directory(f);
    ::chmod(f.c_str(), 0755);
  }
  ::chmod(shared.c_str(), 01777);  // shared as /tmp is
  ::chmod(closed_sticky.c_str(), 01700);
  fs::create_directory_symlink(elsewhere, link);
  fs::create_directory_symlink(others, link_to_others);
  fs::create_directory_symlink(shared, link_to_shared);
  // Another user's: only root can give a folder away.
  const bool given_away = ::chown(others.c_str(), 65534, 65534) == 0;
  using enum DataDirAccess;
  struct Case {
    const char* label;
    fs::path path;
    // For a link, the folder it leads to, whose mode is what must change or stay.
    fs::path checked;
    mode_t expected;
    std::optional<DataDirAccess> access;  // none: nothing there
  };
  const Case cases[] = {
      {"open folder of an older version", folder, folder, 0700, users_alone},
      {"the folder a link leads to", link, elsewhere, 0700, users_alone},
      {"another user's folder behind a link", link_to_others, others, 0755, other_owner},
      {"another user's folder itself", others, others, 0755, other_owner},
      {"a shared folder (sticky) behind a link", link_to_shared, shared, 01777, open_to_others},
      {"a shared folder (sticky) itself", shared, shared, 01777, open_to_others},
      {"a sticky folder closed to others", closed_sticky, closed_sticky, 01700, users_alone},
      {"a missing folder is not created", dir.path() / "missing", dir.path() / "missing", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.access == other_owner && !given_away) continue;
    // The result says whose the folder is: the user's alone after closing, another owner's, or
    // open to others on purpose. Only the first is changed.
    const auto access = make_data_dir_private(c.path);
    if (c.access) {
      ASSERT_TRUE(access) << access.error().message();
      EXPECT_EQ(*access, *c.access);
    } else {
      // A missing path is an error, and the lstat below shows nothing was created there.
      EXPECT_EQ(access.error(), std::errc::no_such_file_or_directory);
    }
    struct stat st {};
    if (c.expected == 0) {
      EXPECT_NE(::lstat(c.checked.c_str(), &st), 0);
    } else {
      // stat follows the link, so the mode seen is the target's.
      ASSERT_EQ(::stat(c.checked.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
  }
}

TEST(AtomicWrites, LeaveNothingBehindAndNeverWriteThroughALink) {
  testing::ScratchDir dir;
  const auto victim = dir.write("victim.txt", "keep");
  struct Case {
    const char* label;
    std::function<IoResult<void>(const fs::path&)> write;
  };
  const Case cases[] = {
      {"replace", [](const fs::path& p) { return write_file_atomic(p, "new"); }},
      {"create", [](const fs::path& p) { return write_file_exclusive(p, "new"); }},
      {"replace piecewise", [](const fs::path& p) {
         // The producer receives a write function and reports success. Two pieces, "ne" and "w",
         // must land as "new".
         return write_file_atomic_from(p, [](const auto& write) { return write("ne") && write("w"); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = dir.path() / c.label;
    fs::create_directory(folder);
    // Links planted at the names a temporary file once had, and at the name.
    fs::create_symlink(victim, folder / "a.json.tmp");
    ASSERT_TRUE(c.write(folder / "a.json"));
    EXPECT_EQ(read_file(folder / "a.json"), std::string("new"));
    EXPECT_FALSE(fs::is_symlink(folder / "a.json"));
    EXPECT_TRUE(fs::is_symlink(folder / "a.json.tmp"));
    EXPECT_EQ(read_file(victim), std::string("keep"));

    // A write that fails (a folder in the way, a producer giving up) leaves
    // no temporary file.
    fs::create_directory(folder / "b.json");
    EXPECT_FALSE(c.write(folder / "b.json"));
    // A producer that returns false makes the write fail before anything is published at c.json.
    EXPECT_FALSE(write_file_atomic_from(folder / "c.json", [](const auto&) { return false; }));
    EXPECT_FALSE(write_file_exclusive_from(folder / "c.json", [](const auto&) { return false; }));
    // Only the planted names and the published a.json remain: no temporary file is left behind by
    // any failure.
    EXPECT_EQ(testing::file_names_in(folder), (std::vector<std::string>{"a.json", "a.json.tmp", "b.json"}));
  }
  // A new file is never published over a link at its name.
  fs::create_symlink(victim, dir.path() / "taken.json");
  // The exclusive write treats the link as a taken name and answers file_exists. It does not write
  // through the link to victim.
  EXPECT_EQ(write_file_exclusive(dir.path() / "taken.json", "x"),
            std::unexpected(std::make_error_code(std::errc::file_exists)));
  EXPECT_EQ(read_file(victim), std::string("keep"));
}

class DamagedDataset : public testing::DataDirTest {};

TEST_F(DamagedDataset, AnEmptiedFileIsNamedInTheError) {
  const auto folder = data_dir() / kReceiptDatasetFolder;
  auto saved = save_receipt_dataset(folder, NewReceiptDataset{});
  ASSERT_TRUE(saved);
  const std::string file = saved->id + ".json";
  // Emptied behind the application (a power cut before the disk had it).
  fs::resize_file(folder / file, 0);
  // The message ends with ": " and the file's bare name. For each of the four ways of reading,
  // that name is what tells the user which file is damaged.
  const std::string named = "保存済み加工データを解析できませんでした。: " + file;
  const std::string payload = Json{{"id", saved->id}}.dump();
  // The listing and the single read both answer the same PARSE_FAILED object.
  for (const auto& answer : {call("get_receipt_datasets"), call("get_receipt_dataset", payload)}) {
    EXPECT_EQ(answer.json, Json({{"code", "PARSE_FAILED"}, {"message", named}}).dump());
  }
  auto all = load_all_receipt_datasets(folder);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, named);
  auto read = read_dataset_file(folder / file);
  ASSERT_FALSE(read);
  // The Error also carries the bare file name in its own field.
  EXPECT_EQ(read.error(), (Error{ErrorCode::parse_failed, named, file}));
}

}  // namespace
}  // namespace tavrel

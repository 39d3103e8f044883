#include "claims/patient_key.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>

#include "commands/data_folder_lock.hpp"
#include "platform/crypto.hpp"
#include "support/reference_hmac.hpp"
#include "support/test_support.hpp"
#include "support/watchdog.hpp"

namespace tavrel {
namespace {

using testing::DataDirTest;
using testing::reference_hmac_hex;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(KeyedHash, MatchesPublishedVectorsAndTheConstruction) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> key;
    std::string message;
    const char* expected;
  };
  const Case cases[] = {
      {"rfc4231-1", std::vector<std::uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"rfc4231-2", bytes_of("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"key longer than a block", std::vector<std::uint8_t>(131, 0xaa),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"empty key and message", {}, "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hmac_hex(c.key, c.message), c.expected) << c.name;
    EXPECT_EQ(reference_hmac_hex(c.key, c.message), c.expected) << c.name;
    // The prepared key gives the same, used once or many times, whole or in
    // pieces split anywhere (across the 64-byte block boundaries too).
    const HmacSha256 prepared(c.key);
    EXPECT_EQ(prepared.hex(c.message), c.expected) << c.name;
    EXPECT_EQ(prepared.hex(c.message), c.expected) << c.name;
    const std::string_view m = c.message;
    HmacSha256::Prefix prefix;
    for (std::size_t cut = 0; cut <= m.size(); ++cut) {
      EXPECT_EQ(prepared.hex({m.substr(0, cut), "", m.substr(cut)}), c.expected) << c.name << " cut " << cut;
      // A kept beginning, reused for a second message and replaced.
      prepared.begin(prefix, {m.substr(0, cut)});
      EXPECT_EQ(to_hex_lower(prepared.digest(prefix, {m.substr(cut)})), c.expected) << c.name << " cut " << cut;
      EXPECT_EQ(to_hex_lower(prepared.digest(prefix, {m.substr(cut), "!"})), prepared.hex(std::string(m) + "!"))
          << c.name << " cut " << cut;
    }
  }
  const SecretKey key{1, 2, 3};
  const HmacSha256 prepared(key);
  const std::string long_material(200, 'x');
  EXPECT_EQ(storage_key(prepared, kEventKind, long_material),
            reference_hmac_hex(key, "inventory-prediction-storage:v1:event:" + long_material));
  EXPECT_EQ(storage_key(prepared, kPatientKind, "P"), storage_key(key, kPatientKind, "P"));
  EXPECT_EQ(hmac_hex(key, "患者|material"), reference_hmac_hex(key, "患者|material"));
  EXPECT_EQ(storage_key(key, kPatientKind, "P"), reference_hmac_hex(key, "inventory-prediction-storage:v1:patient:P"));
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class SecretKeyFile : public DataDirTest {
 protected:
  std::filesystem::path key_file() const { return data_dir() / "inventory_patient_key.bin"; }
  std::string stored() const { return read_file(key_file()).value_or("<unreadable>"); }
  static std::string as_text(const SecretKey& key) { return std::string(key.begin(), key.end()); }
  mode_t mode() const {
    struct stat st {};
    ::lstat(key_file().c_str(), &st);
    return st.st_mode & 07777;
  }
  // The key and, once a damaged key was replaced, its lock file.
  void expect_no_leftovers() const {
    for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
      const auto name = entry.path().filename().string();
      EXPECT_TRUE(name == "inventory_patient_key.bin" || name == "inventory_patient_key.bin.lock") << name;
    }
  }
};

TEST_F(SecretKeyFile, CreatedOnceThenReadUnchanged) {
  EXPECT_FALSE(std::filesystem::exists(data_dir()));
  EXPECT_EQ(key_path().value(), key_file());
  auto first = load_or_create_secret_key();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(stored(), as_text(*first));
  EXPECT_EQ(stored().size(), 32u);
  EXPECT_EQ(mode(), 0600u);
  struct stat before {};
  ::stat(key_file().c_str(), &before);

  auto second = load_or_create_secret_key();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  struct stat after {};
  ::stat(key_file().c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  expect_no_leftovers();

  // The same claims material keys the same way across runs, and differently
  // once the key is regenerated.
  const auto stored_patient = storage_key(*first, kPatientKind, "P");
  EXPECT_EQ(storage_key(*second, kPatientKind, "P"), stored_patient);
  auto fresh = regenerate_secret_key();
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(*fresh, *first);
  EXPECT_EQ(stored(), as_text(*fresh));
  EXPECT_NE(storage_key(*fresh, kPatientKind, "P"), stored_patient);
}

TEST_F(SecretKeyFile, WrongLengthIsReplacedWithOwnerOnlyAccess) {
  // As every command that reads the key does: inside the data folder's
  // shared hold, which the replacement must not wait for.
  const testing::Watchdog hang_guard(std::chrono::seconds(600));
  for (std::size_t length : {0u, 31u, 33u}) {
    write_data_file("inventory_patient_key.bin", std::string(length, 'k'));
    std::filesystem::permissions(key_file(), std::filesystem::perms(0644));
    const auto held = hold_data_folder(DataFolderUse::shared);
    ASSERT_TRUE(held && held->locked());
    auto key = load_or_create_secret_key();
    ASSERT_TRUE(key.has_value()) << length;
    EXPECT_EQ(stored(), as_text(*key)) << length;
    EXPECT_EQ(mode(), 0600u) << length;
    expect_no_leftovers();
  }
}

TEST_F(SecretKeyFile, ExistingButUnreadableIsAnErrorAndLeftAlone) {
  const auto refused = [](const Result<SecretKey>& r) {
    return !r.has_value() &&
           r.error() == Error{ErrorCode::secret_key_unavailable,
                                       "患者キー用のローカル秘密鍵を読み取れませんでした。", std::nullopt};
  };
  // A folder in the key file's place.
  std::filesystem::create_directories(key_file());
  EXPECT_TRUE(refused(load_or_create_secret_key()));
  EXPECT_TRUE(std::filesystem::is_directory(key_file()));
  std::filesystem::remove(key_file());

  // A link in its place is not followed, and not replaced.
  const auto elsewhere = root() / "other.bin";
  std::ofstream(elsewhere, std::ios::binary) << std::string(32, 'x');
  std::filesystem::create_symlink(elsewhere, key_file());
  EXPECT_TRUE(refused(load_or_create_secret_key()));
  EXPECT_TRUE(std::filesystem::is_symlink(key_file()));
  EXPECT_EQ(read_file(elsewhere).value(), std::string(32, 'x'));
  std::filesystem::remove(key_file());

  // A file without read permission (root reads it anyway).
  write_data_file("inventory_patient_key.bin", std::string(32, 'y'));
  std::filesystem::permissions(key_file(), std::filesystem::perms::none);
  if (::geteuid() != 0) {
    EXPECT_TRUE(refused(load_or_create_secret_key()));
    std::filesystem::permissions(key_file(), std::filesystem::perms::owner_read);
    EXPECT_EQ(stored(), std::string(32, 'y'));
  }
}

// Processes started at once on a folder without a key (two windows, the
// window and the command line): each one ends with the same key, the one on
// disk, whether the folder holds nothing yet or a damaged key file.
TEST_F(SecretKeyFile, ProcessesCreatingAtOnceAllEndWithTheKeyOnDisk) {
  constexpr int kProcesses = 12;
  struct Case {
    const char* label;
    std::optional<std::string> before;  // the key file's content, none for no file
  };
  const Case cases[] = {{"no data folder", std::nullopt}, {"a short key file", std::string(5, 'k')}};
  for (const auto& c : cases) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(c.label) + ", round " + std::to_string(round));
      std::error_code ec;
      std::filesystem::remove_all(data_dir(), ec);
      if (c.before) write_data_file("inventory_patient_key.bin", *c.before);
      // Every child waits at the gate until all are forked, then runs.
      int gate[2];
      ASSERT_EQ(::pipe(gate), 0);
      std::vector<std::pair<pid_t, int>> children;
      for (int i = 0; i < kProcesses; ++i) {
        int answer[2];
        ASSERT_EQ(::pipe(answer), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
          ::close(gate[1]);
          char go;
          while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
          }
          auto key = load_or_create_secret_key();
          if (!key || ::write(answer[1], key->data(), key->size()) != static_cast<ssize_t>(key->size())) {
            std::_Exit(1);
          }
          std::_Exit(0);
        }
        ::close(answer[1]);
        children.emplace_back(pid, answer[0]);
      }
      ::close(gate[0]);
      ::close(gate[1]);  // opens the gate
      std::set<std::string> keys;
      for (auto [pid, from] : children) {
        std::string key(32, '\0');
        EXPECT_EQ(::read(from, key.data(), key.size()), 32);
        ::close(from);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        keys.insert(key);
      }
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(*keys.begin(), stored());
      EXPECT_EQ(mode(), 0600u);
      expect_no_leftovers();
    }
  }
}

TEST_F(SecretKeyFile, CreationFailures) {
  // A file where the key's folder should be.
  std::ofstream(root() / "blocker") << "x";
  auto r = create_secret_key_at(root() / "blocker" / "inventory_patient_key.bin");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "患者キー用のローカル秘密鍵フォルダを作成できませんでした。");
  EXPECT_EQ(r.error().code, ErrorCode::secret_key_unavailable);

  // A folder of the key file's name cannot be replaced by it.
  std::filesystem::create_directories(root() / "k" / "inventory_patient_key.bin");
  r = create_secret_key_at(root() / "k" / "inventory_patient_key.bin");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "患者キー用のローカル秘密鍵を保存できませんでした。");
  EXPECT_TRUE(std::filesystem::is_directory(root() / "k" / "inventory_patient_key.bin"));
  EXPECT_FALSE(std::filesystem::exists(root() / "k" / "inventory_patient_key.bin.tmp"));

  // The data folder cannot exist: no key file either, and none can be made.
  ::setenv("XDG_DATA_HOME", (root() / "blocker").c_str(), 1);
  auto loaded = load_or_create_secret_key();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, "患者キー用のローカル秘密鍵フォルダを作成できませんでした。");
}

}  // namespace
}  // namespace tavrel

#include "orders/preferred_packages.hpp"

#include <algorithm>

#include "records/app_data.hpp"
#include "platform/file_limits.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/store_lock.hpp"

namespace tavrel {

Result<std::filesystem::path> preferred_order_packages_path() {
  auto dir = TRY(app_data_dir());
  return dir / "order_recommendation" / "preferred_order_packages.json";
}

Result<std::vector<PreferredOrderPackage>> read_preferred_order_packages(
    const std::filesystem::path& path) {
  if (!path_exists(path)) return std::vector<PreferredOrderPackage>{};
  auto bytes = read_file(path, file_limits::stored_small);
  if (!bytes) return fail(ErrorCode::read_failed, "いつもの包装単位を読み取れませんでした。");
  auto list = read_json_text<std::vector<PreferredOrderPackage>>(*bytes);
  // A quantity no double holds could never be written again.
  if (!list || !std::ranges::all_of(*list, has_finite_quantities)) {
    return fail(ErrorCode::parse_failed, "いつもの包装単位を解析できませんでした。");
  }
  return std::move(*list);
}

Result<PreferredOrderPackage> save_preferred_order_package(const std::filesystem::path& path,
                                                                  const SavePreferredOrderPackageRequest& request) {
  // Packages saved at once from the window and the driver must all stay: the
  // list is read and rewritten by one process at a time.
  auto lock = StoreLock::acquire(path.parent_path());
  if (!lock) return fail(ErrorCode::output_write_failed, "いつもの包装単位を保存できませんでした。");
  auto list = TRY(read_preferred_order_packages(path));

  PreferredOrderPackage entry;
  static_cast<OrderPackage&>(entry) = request.package;
  entry.drug_key = request.drug_key;
  entry.saved_at = now_rfc3339();

  std::erase_if(list, [&](const PreferredOrderPackage& p) { return p.drug_key == entry.drug_key; });
  list.push_back(entry);
  // std::string compares as unsigned bytes, so this is UTF-8 byte order.
  std::ranges::stable_sort(list, {}, &PreferredOrderPackage::drug_key);

  if (!make_directories(path.parent_path())) {
    return fail(ErrorCode::output_write_failed, "いつもの包装単位の保存フォルダを作成できませんでした。");
  }
  // Replaced through a temporary file: a file cut short by an interrupted
  // write could not be parsed and would block every order computation.
  if (!write_json_file_atomic(path, list)) {
    return fail(ErrorCode::output_write_failed, "いつもの包装単位を保存できませんでした。");
  }
  return entry;
}

Result<PreferredOrderPackage> save_preferred_order_package_command(SavePreferredOrderPackageRequest request) {
  auto path = TRY(preferred_order_packages_path());
  return save_preferred_order_package(path, request);
}

Result<std::vector<PreferredOrderPackage>> get_preferred_order_packages_command() {
  auto path = TRY(preferred_order_packages_path());
  return read_preferred_order_packages(path);
}

}  // namespace tavrel

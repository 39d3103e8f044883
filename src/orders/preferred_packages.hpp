// Usual packages ("いつもの包装単位"): the package the pharmacy normally orders
// for a drug, one per drug key, kept in
// order_recommendation/preferred_order_packages.json of the data folder.
#pragma once

#include <filesystem>
#include <vector>

#include "records/errors.hpp"
#include "orders/order_package.hpp"

namespace tavrel {

// The file's path; creates nothing.
Result<std::filesystem::path> preferred_order_packages_path();

// The stored list in file order; empty when there is no file.
Result<std::vector<PreferredOrderPackage>> read_preferred_order_packages(
    const std::filesystem::path& path);

// Replaces the drug key's entry (every entry of that key) by the request's
// package, keeps the list sorted by drug key in byte order and rewrites the
// file whole.
Result<PreferredOrderPackage> save_preferred_order_package(const std::filesystem::path& path,
                                                                  const SavePreferredOrderPackageRequest& request);

Result<PreferredOrderPackage> save_preferred_order_package_command(SavePreferredOrderPackageRequest request);
Result<std::vector<PreferredOrderPackage>> get_preferred_order_packages_command();

}  // namespace tavrel

// The render node named to the page's process without starting EGL.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/render_node.hpp"
#include "support/test_support.hpp"

namespace tavrel::host {
namespace {

namespace fs = std::filesystem;

TEST(RenderNode, FirstRenderNodeOrTheFirstName) {
  // A folder of this run's own, so that tests run side by side never share it.
  const fs::path own = tavrel::testing::make_temp_dir("tavrel-dri");
  ASSERT_FALSE(own.empty());
  const fs::path dir = own / "dri";
  // No folder at all (no GPU): the name the first node would have.
  EXPECT_EQ(first_render_node(dir), (dir / "renderD128").string());
  fs::create_directories(dir);
  for (const char* name : {"card0", "card1", "by-path"}) std::ofstream(dir / name).put('x');
  EXPECT_EQ(first_render_node(dir), (dir / "renderD128").string());
  // The lowest render node, whatever order the folder lists them in.
  for (const char* name : {"renderD130", "renderD129"}) std::ofstream(dir / name).put('x');
  EXPECT_EQ(first_render_node(dir), (dir / "renderD129").string());
  fs::remove_all(own);
}

}  // namespace
}  // namespace tavrel::host

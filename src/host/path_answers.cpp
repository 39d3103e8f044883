/*
 * Turns native paths from the dialogs and from drops into the JSON and messages the page and the
 * user see. Every path is checked with `is_valid_utf8`. A chooser selection with any failing name
 * is refused whole, while a drop keeps the names that pass. The refused names are listed readably
 * through `refused_name`.
 */
#include "host/path_answers.hpp"

#include <algorithm>

#include "platform/json.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel::host {

namespace {

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// 「a」、「b」、「c」ほか2件
std::string name_list(const std::vector<std::string>& refused) {
  // With 5 refused paths this lists the first three names and then "ほか2件"; with 3 or fewer, no
  // count follows.
  constexpr std::size_t kShown = 3;
  std::string out;
  for (std::size_t i = 0; i < refused.size() && i < kShown; ++i) {
    if (i > 0) out += "、";
    out += "「" + refused_name(refused[i]) + "」";
  }
  if (refused.size() > kShown) out += "ほか" + std::to_string(refused.size() - kShown) + "件";
  return out;
}

std::vector<std::string> not_utf8(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  std::copy_if(paths.begin(), paths.end(), std::back_inserter(out), [](const auto& p) { return !is_valid_utf8(p); });
  return out;
}

}  // namespace

std::string refused_name(std::string_view path) {
  std::string_view name = last_component(path);
  if (is_valid_utf8(name)) return std::string(name);
  // Shift_JIS is tried only for a name that is not UTF-8, and only a decode without malformed
  // bytes is used; anything else falls back to the lossy UTF-8 reading.
  if (auto sjis = decode_shift_jis(name); !sjis.malformed) return sjis.text;
  return decode_utf8_lossy(name).text;
}

std::expected<std::string, std::string> chooser_answer(const std::vector<std::string>& chosen, bool multiple) {
  if (auto refused = not_utf8(chosen); !refused.empty()) {
    return std::unexpected("次のファイルは名前の文字コード（Shift_JISなど）に対応していないため使えません：" +
                           name_list(refused) + "。ファイル名またはフォルダ名を付け直してから、もう一度選んでください。");
  }
  JsonWriter w;
  // With `multiple` the answer is always an array, empty when nothing was chosen; otherwise it is
  // the first path, or null.
  if (multiple) {
    w.begin_array();
    for (const auto& path : chosen) w.string(path);
    w.end_array();
  } else if (chosen.empty()) {
    w.null();
  } else {
    w.string(chosen.front());
  }
  return w.take();
}

DropAnswer drop_answer(std::vector<std::string> dropped) {
  DropAnswer answer;
  auto refused = not_utf8(dropped);
  // The refused list is taken before the erase, so both keep the drop's order.
  std::erase_if(dropped, [](const auto& p) { return !is_valid_utf8(p); });
  answer.paths = std::move(dropped);
  if (!refused.empty()) {
    answer.refusal = "次のファイルは名前の文字コード（Shift_JISなど）に対応していないため追加しませんでした：" +
                     name_list(refused) + "。ファイル名またはフォルダ名を付け直してから、もう一度ドロップしてください。";
  }
  return answer;
}

std::string drag_event_detail(std::string_view type, const std::vector<std::string>& paths) {
  JsonWriter w;
  w.begin_object();
  w.key("type");
  w.string(type);
  w.key("paths");
  w.begin_array();
  for (const auto& path : paths) w.string(path);
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace tavrel::host

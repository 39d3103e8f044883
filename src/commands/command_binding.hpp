// How a row of the command table reads its arguments and answers its result.
// A row names the command, the JSON key of each parameter of its operation
// (in parameter order) and the operation itself; the parameter types decide
// each argument's kind, and std::optional parameters are optional.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/data_folder_lock.hpp"
#include "commands/dispatcher.hpp"
#include "commands/path_arguments.hpp"
#include "records/errors.hpp"

namespace tavrel {

struct CommandRow {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::size_t arity;
  CommandAnswer (*run)(const CommandRow& row, const CommandPayload& payload);
  // Reads the arguments exactly as `run` does, without running the
  // operation: the failure text, or nothing when every argument reads.
  std::optional<std::string> (*read_arguments)(const CommandRow& row, const CommandPayload& payload);
  // How the operation uses the data folder: the lock held while it runs.
  DataFolderUse data_folder = DataFolderUse::shared;
};

namespace binding {

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};

inline std::string argument_error(const CommandRow& row, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(row.name) + "`: " +
         std::string(reason);
}

std::string json_string(std::string_view text);

template <class T>
std::optional<std::string> read_argument(const CommandRow& row, std::string_view key,
                                         const CommandPayload& payload, T& out) {
  if (!payload.json) {
    return argument_error(row, key,
                          "command " + std::string(row.name) + " expected a value for key " +
                              std::string(key) + " but the IPC call used a bytes payload");
  }
  const Json* value = nullptr;
  if (payload.json->is_object()) {
    auto it = payload.json->find(key);
    if (it != payload.json->end()) value = &*it;
  }
  if (!value || (is_optional<T>::value && value->is_null())) {
    if constexpr (is_optional<T>::value) {
      out.reset();
      return std::nullopt;
    } else {
      return argument_error(row, key,
                            "command " + std::string(row.name) + " missing required key " + std::string(key));
    }
  }
  if (auto refused = path_with_nul_byte(key, *value)) return argument_error(row, key, *refused);
  if (auto read = read_value(*value, out); !read) return argument_error(row, key, read.error().message);
  return std::nullopt;
}

CommandAnswer failure_answer(const CommandError& error);
inline CommandAnswer failure_answer(const Error& error) { return failure_answer(command_record(error)); }

template <class R, class E>
CommandAnswer answer(const std::expected<R, E>& result) {
  if (!result) return failure_answer(result.error());
  if constexpr (std::is_void_v<R>) {
    return CommandAnswer{true, "null"};
  } else {
    auto text = to_json_text(*result);
    if (!text) {
      return failure_answer(
          CommandError::make(ErrorCode::output_write_failed, "結果を書き出せませんでした。"));
    }
    return CommandAnswer{true, std::move(*text)};
  }
}

// The arguments in parameter order; the first one that does not read ends
// the reading with its text.
template <class Args>
std::optional<std::string> read_arguments_into(const CommandRow& row, const CommandPayload& payload, Args& args) {
  std::optional<std::string> failure;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((failure ? void() : void(failure = read_argument(row, row.keys[I], payload, std::get<I>(args)))), ...);
  }(std::make_index_sequence<std::tuple_size_v<Args>>{});
  return failure;
}

template <auto Operation>
CommandAnswer run_row(const CommandRow& row, const CommandPayload& payload) {
  typename Signature<decltype(Operation)>::Args args{};
  if (auto failure = read_arguments_into(row, payload, args)) return CommandAnswer{false, json_string(*failure)};
  // Held until the answer is made, so a reset never falls inside the command.
  auto held = hold_data_folder(row.data_folder);
  if (!held) return failure_answer(held.error());
  return answer(std::apply(Operation, std::move(args)));
}

template <auto Operation>
std::optional<std::string> read_row_arguments(const CommandRow& row, const CommandPayload& payload) {
  typename Signature<decltype(Operation)>::Args args{};
  return read_arguments_into(row, payload, args);
}

}  // namespace binding

// A row uses the data folder shared unless it says otherwise.
template <auto Operation, DataFolderUse Use = DataFolderUse::shared>
CommandRow command(std::string_view name, std::initializer_list<std::string_view> keys = {}) {
  using Sig = binding::Signature<decltype(Operation)>;
  return CommandRow{name, std::vector<std::string_view>(keys), std::tuple_size_v<typename Sig::Args>,
                    &binding::run_row<Operation>, &binding::read_row_arguments<Operation>, Use};
}

// Every row, in table order.
std::span<const CommandRow> command_table();

}  // namespace tavrel

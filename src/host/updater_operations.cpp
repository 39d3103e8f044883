/*
 * Turns the page's updater operations into jobs on the updater worker. Each request gets a Call,
 * made on the window's thread. The job runs the Updater and queues download events and then the
 * answer on that Call through push. push schedules drain on the GLib main loop, and drain turns
 * the events into CustomEvents on the page, delivers the answer, and deletes the Call.
 */
#include "host/updater_operations.hpp"

#include <deque>
#include <mutex>

namespace tavrel::host {

namespace {

enum class Operation { check, download, install, download_and_install };

// What the updater's thread hands to the window's thread, in order.
struct Item {
  enum Kind { started, progress, finished, answer };
  explicit Item(Kind k) : kind(k) {}
  Kind kind;
  std::optional<std::uint64_t> content_length;
  std::size_t chunk_length = 0;
  bool ok = false;
  std::string json;  // the answer's value
};

// One call in flight. Made and deleted on the window's thread only (it holds
// the reply and the view); the updater's thread only queues items on it.
struct Call {
  Reply reply;
  WebKitWebView* view;
  Json id;
  std::mutex mutex;
  std::deque<Item> items;
  // This keeps at most one drain pending per call; push sets it, and drain clears it while holding
  // the lock.
  bool scheduled = false;

  Call(Reply r, WebKitWebView* v, Json i)
      : reply(std::move(r)), view(WEBKIT_WEB_VIEW(g_object_ref(v))), id(std::move(i)) {}
  ~Call() { g_object_unref(view); }
};

void send_event(const Call& call, const Item& item) {
  Json detail = Json::object();
  detail["id"] = call.id;
  switch (item.kind) {
    case Item::started:
      detail["event"] = "Started";
      // The content length is null when it is not known.
      detail["data"] = Json{{"contentLength", item.content_length ? Json(*item.content_length) : Json()}};
      break;
    case Item::progress:
      detail["event"] = "Progress";
      detail["data"] = Json{{"chunkLength", item.chunk_length}};
      break;
    default:
      detail["event"] = "Finished";
      break;
  }
  std::string script = std::string("window.dispatchEvent(new CustomEvent('") + kUpdaterEventName +
                       "', {detail: " + detail.dump() + "}));";
  webkit_web_view_evaluate_javascript(call.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean drain(gpointer data) {
  auto* call = static_cast<Call*>(data);
  std::deque<Item> items;
  {
    std::lock_guard lock(call->mutex);
    // The items are taken under the lock but sent outside it, so the updater's thread is not held
    // up by the web view.
    items.swap(call->items);
    call->scheduled = false;
  }
  bool answered = false;
  for (const Item& item : items) {
    if (item.kind != Item::answer) {
      send_event(*call, item);
    } else {
      item.ok ? call->reply->succeed(item.json) : call->reply->fail(item.json);
      answered = true;
    }
  }
  // The answer is the updater thread's last word on this call.
  if (answered) delete call;
  return G_SOURCE_REMOVE;
}

// From the updater's thread. Progress pieces not yet shown are summed, so a
// fast download does not flood the window with events.
void push(Call* call, Item item) {
  std::lock_guard lock(call->mutex);
  // Only adjacent progress items merge: progress items of 4096 and 8192 that are still waiting
  // become one Progress event with chunkLength 12288.
  if (item.kind == Item::progress && !call->items.empty() && call->items.back().kind == Item::progress) {
    call->items.back().chunk_length += item.chunk_length;
  } else {
    call->items.push_back(std::move(item));
  }
  if (!call->scheduled) {
    call->scheduled = true;
    // The pointer remains valid until drain deletes it after the answer.
    g_idle_add(drain, call);
  }
}

void answer(Call* call, const std::expected<Json, std::string>& result) {
  Item item(Item::answer);
  item.ok = result.has_value();
  // A failure text is sent as a JSON string, and a success value is sent as its JSON.
  item.json = result ? result->dump() : Json(result.error()).dump();
  push(call, std::move(item));
}

Json update_json(const std::optional<AvailableUpdate>& update) {
  // No update answers null.
  if (!update) return Json();
  auto text_or_null = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(); };
  return Json{{"version", update->version},
              {"date", text_or_null(update->date)},
              {"body", text_or_null(update->body)},
              {"currentVersion", update->current_version}};
}

std::expected<Json, std::string> run(Updater& updater, Operation operation, const std::optional<std::string>& version,
                                     Call* call) {
  if (operation == Operation::check) {
    auto found = TRY(updater.check());
    return update_json(found);
  }
  // download_and_install falls through to install once the download succeeds; download alone stops
  // at null.
  if (operation == Operation::download || operation == Operation::download_and_install) {
    DownloadEvents events;
    events.started = [call](std::optional<std::uint64_t> length) {
      Item item(Item::started);
      item.content_length = length;
      push(call, std::move(item));
    };
    events.progress = [call](std::size_t chunk) {
      Item item(Item::progress);
      item.chunk_length = chunk;
      push(call, std::move(item));
    };
    events.finished = [call] { push(call, Item(Item::finished)); };
    TRY(updater.download(version, events));
    if (operation == Operation::download) return Json();
  }
  TRY(updater.install());
  return Json();
}

}  // namespace

void run_updater_operation(const std::optional<UpdaterService>* updater, WebKitWebView* view,
                           std::string_view operation, const Json& args, Reply reply) {
  if (!updater || !*updater || !(*updater)->worker) {
    reply->fail_text("updater: the updater is not configured");
    return;
  }
  Operation op;
  if (operation == "updater:check") {
    op = Operation::check;
  } else if (operation == "updater:download") {
    op = Operation::download;
  } else if (operation == "updater:install") {
    op = Operation::install;
  } else if (operation == "updater:download_and_install") {
    op = Operation::download_and_install;
  } else {
    reply->fail_text("host operation `" + std::string(operation) + "` is not known");
    return;
  }
  Json id;
  std::optional<std::string> version;
  if (args.is_object()) {
    // An id is kept only when it is a number or a string; otherwise the events carry null.
    if (auto it = args.find("id"); it != args.end() && (it->is_number() || it->is_string())) id = *it;
    if (auto it = args.find("version"); it != args.end() && it->is_string()) version = it->get<std::string>();
  }
  // One Call per request; it holds a reference on the view until drain deletes it.
  auto* call = new Call(std::move(reply), view, std::move(id));
  (*updater)->worker->post([call, op, version](Updater& u) { answer(call, run(u, op, version, call)); });
}

}  // namespace tavrel::host

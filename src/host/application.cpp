#include "host/application.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <string>

#include "host/app_config.hpp"
#include "host/asset_table.hpp"
#include "host/bridge.hpp"
#include "host/callback_guard.hpp"
#include "host/command_queue.hpp"
#include "host/render_node.hpp"
#include "host/updater/install_record.hpp"
#include "host/updater/program_file.hpp"
#include "host/updater_service.hpp"
#include "host/web_view.hpp"
#include "platform/data_dir.hpp"
#include "platform/files.hpp"
#include "platform/instance_lock.hpp"
#include "records/app_data.hpp"
#include "window_icon.hpp"

namespace tavrel::host {

namespace {

struct Application {
  AppConfig config;
  std::optional<UpdaterService> updater;
  CommandQueue commands{post_to_main_loop};
  BridgeServices bridge;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int exit_status = 0;
  bool restart = false;
  bool closing = false;
  std::string failure;  // set when the setup hook ends the program
};

int fail(std::string_view description) {
  std::cerr << "failed to run TavrelOrrin: " << description << std::endl;
  return 1;
}

// Said on stderr and, since the window is often started from the desktop
// where nobody reads stderr, in a message box.
int fail_with_message(const std::string& message) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "TavrelOrrin");
  const int status = fail(message);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return status;
}

// One window per data folder, so two windows never write the same stores.
// Without a known data folder there is nothing to guard (the commands then
// report the folder themselves).
std::expected<std::optional<InstanceLock>, std::string> lock_data_folder() {
  auto dir = platform_app_data_dir();
  if (!dir) return std::nullopt;
  if (auto made = make_directories(*dir); !made) {
    return std::unexpected("データフォルダ「" + dir->string() + "」を作成できませんでした（" + made.error().message() + "）。");
  }
  // The lock file goes inside: not in a folder where another user could
  // hold it or plant one.
  if (auto access = make_data_dir_private(*dir); access && *access != DataDirAccess::users_alone) {
    return std::unexpected(data_dir_refused(*dir, *access).message);
  }
  const auto path = *dir / kInstanceLockFileName;
  auto lock = InstanceLock::acquire(path);
  if (lock) return std::optional<InstanceLock>(std::move(*lock));
  if (lock.error() == std::errc::resource_unavailable_try_again) {
    return std::unexpected(std::string("TavrelOrrinはすでに起動しています。開いているウィンドウをお使いください。"));
  }
  return std::unexpected("データフォルダのロックファイル「" + path.string() + "」を開けませんでした（" +
                         lock.error().message() + "）。");
}

// WebKit's page and network processes allocate through glibc, and touching
// fresh 4 KiB pages costs them a page fault each, which on virtual machines
// costs more than the work done in the page: from the page's code arriving to
// its first screen painted takes a tenth less with the allocator's heap on
// transparent huge pages (this process allocates through jemalloc, set up for
// them already). The setting goes first, so that one the user made wins.
void ask_page_processes_for_huge_pages() {
  const char* user = g_getenv("GLIBC_TUNABLES");
  const std::string tunables =
      std::string("glibc.malloc.hugetlb=1") + (user && *user ? std::string(":") + user : std::string());
  g_setenv("GLIBC_TUNABLES", tunables.c_str(), TRUE);
}

// Commands the page left waiting never start: the page is gone. The running
// one finishes before the process ends (see the end of run).
void on_destroy(GtkWidget*, gpointer data) {
  static_cast<Application*>(data)->commands.drop_waiting();
  gtk_main_quit();
}

void set_window_icon(GtkWindow* window) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  if (gdk_pixbuf_loader_write(loader, kWindowIconPng, sizeof kWindowIconPng, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  }
  g_object_unref(loader);
}

void create_window(Application& app) {
  const WindowConfig& w = app.config.window;
  app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(app.window), w.title.c_str());
  gtk_window_set_role(GTK_WINDOW(app.window), w.label.c_str());
  gtk_window_set_default_size(GTK_WINDOW(app.window), w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(app.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  g_signal_connect(app.window, "destroy", G_CALLBACK(on_destroy), &app);
  set_window_icon(GTK_WINDOW(app.window));
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));
  app.bridge.window = GTK_WINDOW(app.window);
}

// Runs once when the event loop is ready, before the page can send anything.
gboolean setup_and_show(gpointer data) {
  auto& app = *static_cast<Application*>(data);
  const bool shown = guarded("starting the window", [&] {
    auto updater = run_setup_hook(app.config.plugins);
    if (!updater) {
      app.failure = updater.error();
      gtk_main_quit();
      return;
    }
    app.updater = std::move(*updater);
    create_window(app);
    gtk_widget_show_all(app.window);
    gtk_window_present(GTK_WINDOW(app.window));
  });
  if (!shown) {
    app.failure = "the window could not be set up";
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

int run(int argc, char** argv) {
  g_set_prgname("tavrelorrin");
  g_set_application_name("TavrelOrrin");
  // Nothing in the window draws with OpenGL (see the web view's settings), so
  // GDK need not load the GL driver while it opens the display: that is a
  // large library on machines without a GPU, and the first screen waits for
  // it. A choice the user made stands; the processes WebKit starts do not
  // inherit ours.
  const bool gl_chosen = g_getenv("GDK_GL") != nullptr;
  if (!gl_chosen) g_setenv("GDK_GL", "disable", TRUE);
  const bool display_open = gtk_init_check(&argc, &argv);
  if (!gl_chosen) g_unsetenv("GDK_GL");
  if (!display_open) {
    return fail(g_getenv("DISPLAY") || g_getenv("WAYLAND_DISPLAY")
                    ? "cannot open the display"
                    : "no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }

  auto lock = lock_data_folder();
  if (!lock) return fail_with_message(lock.error());

  const auto program = running_program_path();
  if (program) {
    // An install cut short leaves its new file beside the program; an
    // install that took leaves a note that has served.
    remove_update_leftovers(*program);
    settle_install_record(*program, kAppVersion);
  }
  Application app;
  // The services the page may reach, in registration order: native dialogs,
  // the process, then (from the setup hook) the updater; the command
  // dispatcher answers the application's own commands.
  // Ending and restarting close the window once the answer is on its way;
  // a second request while closing changes nothing.
  auto close_window = [&app] {
    if (app.closing) return;
    app.closing = true;
    g_idle_add([](gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); return G_SOURCE_REMOVE; }, app.window);
  };
  app.bridge.exit = [&app, close_window](int status) {
    if (!app.closing) app.exit_status = status;
    close_window();
  };
  app.bridge.restart = [&app, close_window] {
    if (!app.closing) app.restart = true;
    close_window();
  };
  app.bridge.updater = &app.updater;
  app.bridge.commands = &app.commands;

  auto config = builtin_app_config();
  if (!config) return fail("the built-in configuration cannot be read: " + config.error().message);
  app.config = std::move(*config);
  app.bridge.access_rules = &app.config.access_rules;
  if (!find_asset("/" + app.config.window.url)) {
    return fail("the embedded front end has no " + app.config.window.url);
  }

  // For the same reason WebKit need not set up the GPU's buffer sharing
  // before the first screen: the page's pictures come in shared memory.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // WebKit names a GPU render node to the page's process and, unless told
  // which, finds it by starting EGL in this process as the page's process
  // starts: the GL driver (on machines without a GPU its software rasteriser
  // and LLVM) loads on this thread, which serves the page's files and
  // commands, while the page's process needs the same cores to start. These
  // settings never hand a buffer through that node, so it is named from
  // /dev/dri here; one the user named stands.
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", first_render_node().c_str(), FALSE);
  ask_page_processes_for_huge_pages();
  // The page's process starts now and gets ready while the window is built
  // around the view. Nothing of the page reaches this process before the
  // event loop runs, and setup_and_show runs first in it.
  const bool loading = guarded("starting the page", [&] {
    app.view = create_app_web_view(app.config, &app.bridge);
    app.bridge.view = app.view;
    const std::string start = std::string(kAppOrigin) + "/" + app.config.window.url;
    webkit_web_view_load_uri(app.view, start.c_str());
  });
  if (!loading) return fail("the page could not be started");
  g_idle_add_full(G_PRIORITY_HIGH, setup_and_show, &app, nullptr);
  gtk_main();
  // A command still running finishes its writes before the process ends or
  // replaces itself.
  app.commands.stop();

  if (!app.failure.empty()) return fail(app.failure);
  if (app.restart) {
    // The path read at start-up: after an update the process's own link
    // names the replaced file, and restarting through it would bring the old
    // version back.
    if (program) restart_program(*program, argv);
    std::cerr << "TavrelOrrin could not restart itself" << std::endl;
  }
  return app.exit_status;
}

}  // namespace tavrel::host

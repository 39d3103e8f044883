// tavrelorrin-window-probe: test tool for the window test under Xvfb. Waits
// for the top-level window with the given title, checks its size and its
// minimum size, waits until a colour that the page paints only after the
// back end has answered appears in it, and saves a screenshot.
//
//   tavrelorrin-window-probe --title T --width W --height H --min-width W
//       --min-height H --color RRGGBB --timeout SECONDS --png FILE [--interval MS]
//
// Once the window exists the probe looks at it whenever the X server reports
// that it was drawn into (the DAMAGE extension), and at the latest every
// --interval milliseconds (250 unless given), so that watching costs the
// program under test next to nothing. The line it prints names the
// steady-clock time at which the drawing that showed the colour was reported
// ("painted_at_ns="), so a caller that noted the clock when it started the
// program can tell how long the first screen took.
//
// Exit status 0 when every check holds, 1 otherwise (the reason on stderr).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Found {
  Window id = 0;
  int width = 0;
  int height = 0;
};

void find_windows(Display* d, Window w, const std::string& title, Found& best) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    XWindowAttributes a;
    if (title == name && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable &&
        a.width * a.height > best.width * best.height) {
      best = Found{w, a.width, a.height};
    }
    XFree(name);
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) find_windows(d, children[i], title, best);
    if (children) XFree(children);
  }
}

// The window's pixels as packed RGB.
std::vector<unsigned char> capture(Display* d, const Found& w) {
  std::vector<unsigned char> rgb;
  XImage* image = XGetImage(d, w.id, 0, 0, w.width, w.height, AllPlanes, ZPixmap);
  if (!image) return rgb;
  rgb.reserve(static_cast<std::size_t>(w.width) * w.height * 3);
  for (int y = 0; y < w.height; ++y) {
    for (int x = 0; x < w.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      rgb.push_back(static_cast<unsigned char>((p & image->red_mask) >> 16));
      rgb.push_back(static_cast<unsigned char>((p & image->green_mask) >> 8));
      rgb.push_back(static_cast<unsigned char>(p & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return rgb;
}

// Pixels of the colour in the window, read straight from the server's image
// (24-bit colour in 32-bit pixels, as Xvfb's screens have).
std::size_t count_colour_in_window(Display* d, const Found& w, unsigned colour) {
  XImage* image = XGetImage(d, w.id, 0, 0, w.width, w.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::size_t n = 0;
  if (image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
      image->blue_mask == 0xff) {
    for (int y = 0; y < image->height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + std::size_t(y) * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x) n += (row[x] & 0xffffffu) == colour;
    }
  } else {
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        n += ((p & image->red_mask) >> 16 << 16 | (p & image->green_mask) >> 8 << 8 | (p & image->blue_mask)) == colour;
      }
    }
  }
  XDestroyImage(image);
  return n;
}

bool save_png(std::vector<unsigned char>& rgb, const Found& w, const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, w.width, w.height,
                                               w.width * 3, nullptr, nullptr);
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* key : {"--title", "--width", "--height", "--min-width", "--min-height", "--color", "--timeout",
                          "--png"}) {
    if (!opt.contains(key)) {
      std::cerr << "window-probe: missing " << key << "\n";
      return 2;
    }
  }
  // A window can vanish between listing and reading it (the web view's own
  // short-lived windows at start-up); Xlib's default handler would end the probe.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::cerr << "window-probe: no display\n";
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(opt["--timeout"].c_str()));
  const unsigned colour = static_cast<unsigned>(std::strtoul(opt["--color"].c_str(), nullptr, 16));
  const auto interval = std::chrono::milliseconds(opt.contains("--interval") ? std::atoi(opt["--interval"].c_str()) : 250);
  Found window;
  std::chrono::steady_clock::time_point painted_at{};
  std::vector<unsigned char> rgb;
  bool painted = false;
  int damage_event = 0, damage_error = 0;
  const bool has_damage = XDamageQueryExtension(d, &damage_event, &damage_error);
  // The window is looked for when the server reports a window mapped (and at
  // the latest every 50 ms), so that the search does not keep the server busy
  // while the program starts.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  while (!window.id && std::chrono::steady_clock::now() < deadline) {
    find_windows(d, DefaultRootWindow(d), opt["--title"], window);
    if (window.id) break;
    bool mapped = false;
    const auto wait_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (!mapped && std::chrono::steady_clock::now() < wait_until) {
      if (XPending(d) == 0) {
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, 50);
      }
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        mapped = mapped || event.type == MapNotify;
      }
    }
  }
  XSelectInput(d, DefaultRootWindow(d), NoEventMask);
  if (window.id) {
    Damage damage = has_damage ? XDamageCreate(d, window.id, XDamageReportNonEmpty) : 0;
    XSync(d, False);
    auto seen = std::chrono::steady_clock::now();
    while (seen < deadline) {
      // A solid badge, not anti-aliased text: at least a few hundred pixels.
      if (count_colour_in_window(d, window, colour) >= 200) {
        painted_at = seen;
        painted = true;
        break;
      }
      // Wait for the next drawing (or the interval), then take in every
      // report queued so far and arm the next one.
      if (damage && XPending(d) == 0) {
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(interval.count()));
      } else if (!damage) {
        std::this_thread::sleep_for(interval);
      }
      seen = std::chrono::steady_clock::now();
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (std::getenv("PROBE_DEBUG") && event.type == damage_event + XDamageNotify) std::cerr << "damage\n";
      }
      if (damage) XDamageSubtract(d, damage, None, None);
    }
    if (damage) XDamageDestroy(d, damage);
  }
  if (!window.id) {
    std::cerr << "window-probe: no window titled " << opt["--title"] << " appeared\n";
    return 1;
  }
  XWindowAttributes a;
  XGetWindowAttributes(d, window.id, &a);
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(d, window.id, &hints, &supplied);
  const int min_w = (hints.flags & PMinSize) ? hints.min_width : 0;
  const int min_h = (hints.flags & PMinSize) ? hints.min_height : 0;
  rgb = capture(d, window);
  if (!save_png(rgb, window, opt["--png"])) std::cerr << "window-probe: could not save " << opt["--png"] << "\n";
  std::cout << "title=" << opt["--title"] << " size=" << a.width << "x" << a.height << " min=" << min_w << "x"
            << min_h << " painted=" << (painted ? "yes" : "no") << " painted_at_ns="
            << std::chrono::duration_cast<std::chrono::nanoseconds>(painted_at.time_since_epoch()).count() << "\n";

  bool ok = true;
  auto expect = [&](bool holds, const std::string& what) {
    if (!holds) std::cerr << "window-probe: " << what << "\n";
    ok = ok && holds;
  };
  expect(a.width == std::atoi(opt["--width"].c_str()) && a.height == std::atoi(opt["--height"].c_str()),
         "the window is not " + opt["--width"] + "x" + opt["--height"]);
  expect(min_w == std::atoi(opt["--min-width"].c_str()) && min_h == std::atoi(opt["--min-height"].c_str()),
         "the minimum size is not " + opt["--min-width"] + "x" + opt["--min-height"]);
  expect(painted, "the page never showed the value fetched from the back end");
  XCloseDisplay(d);
  return ok ? 0 : 1;
}

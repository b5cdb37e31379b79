/*
 * Runs the window from start to end: it reads the command line, gives the window's state the
 * platform functions it needs, starts the first scan if a folder was named, and serves the page on
 * the loopback address until the server returns. Scans and searches run on the state's own threads
 * while this thread serves requests. The browser is sent to the address through a short-lived
 * private file; when that cannot be done, the address is printed for the user to open.
 */
#include "frontend/window/window_command.h"

#include <exception>

#include "frontend/cli/arguments.h"
#include "frontend/platform/act.h"
#include "frontend/platform/store_system.h"
#include "frontend/platform/system.h"
#include "frontend/saved/scan_store.h"
#include "frontend/platform/window_system.h"
#include "frontend/window/guard.h"
#include "frontend/window/http_server.h"
#include "frontend/window/routes.h"
#include "frontend/window/window_state.h"

namespace hsc::app {
namespace {

// The file the browser is opened on: a page that sends it on to the
// window's address. The address holds the secret, so it never stands on a
// command line, where every local user could read it; the file is the
// user's alone and goes when the window ends.
class RedirectFile {
 public:
  // A failure at any step leaves path_ empty, which window_command takes as a cue to print the
  // address. The private folder's name is joined as it is, so it must end in a separator.
  explicit RedirectFile(const std::string& address) {
    std::optional<std::string> folder = private_folder(), tail = random_hex(8);
    if (!folder || !tail) return;
    std::string path = *folder + "open-window-" + *tail + ".html";
    // The address goes into the markup unescaped, so it must not contain quotes or angle brackets.
    std::string page =
        "<!doctype html>\n<html><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"refresh\" content=\"0;url=" + address + "\">\n"
        "<title>hoardscanner</title></head>\n"
        "<body><p><a href=\"" + address + "\">Open the window of hoardscanner</a></p></body></html>\n";
    // The path is remembered only after the file was created here, so the destructor cannot remove
    // a file that this object did not make.
    if (create_private_file(path, page)) path_ = path;
  }
  ~RedirectFile() {
    if (!path_.empty()) remove_file(path_);
  }
  // A copy would remove the file while the other object still counted on it.
  RedirectFile(const RedirectFile&) = delete;
  RedirectFile& operator=(const RedirectFile&) = delete;

  // Empty when the file could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::optional<WindowArgs> parse_window_args(const std::vector<std::string>& args, std::string& error) {
  WindowArgs parsed;
  // Called for the arguments this command may own; Seen::Not leaves an argument to the shared
  // folder parser.
  auto own = [&](std::size_t& i, std::string&) {
    if (args[i] != "--no-browser") return Seen::Not;
    parsed.no_browser = true;
    return Seen::Taken;
  };
  std::optional<std::string> folder;
  if (!read_folder_arguments(args, own, folder, parsed.exclusions, error)) return std::nullopt;
  // open_file stays empty here, as no option read by this function sets it.
  if (folder) parsed.folder = *folder;
  return parsed;
}

int window_command(const WindowArgs& args) {
  std::optional<std::string> self = executable_path();
  if (!self) {
    write_stderr("hoardscanner-app: cannot find its own executable, nor the agent beside it\n");
    return 1;
  }
  // Two independent values: the secret becomes part of the address, while the token is handed to
  // the routes separately.
  std::optional<std::string> secret = make_secret(), token = make_secret();
  if (!secret || !token) {
    write_stderr("hoardscanner-app: the system's random source failed\n");
    return 1;
  }
  std::string agent = agent_beside(*self);
  WindowOptions options;
  // A factory, not one shared set: each job asks for its own children and ends them with its own
  // set. The agent's path is captured by value because the jobs call this from their threads.
  options.children = [agent] { return make_process_set(agent); };
  options.is_folder = is_folder;
  options.path_prefix = walk_prefix;
  options.hashers = processor_count();
  options.disk_size = size_on_disk;
  options.exclusions = args.exclusions;
  std::string store_error;
  if (std::optional<std::string> store = scans_folder(store_error)) {
    options.store_folder = *store;
    // Every finished scan that differs from the folder's latest is saved,
    // the last KEEP_DEFAULT of each folder kept.
    options.save_scan = [folder = *store](const std::string& scanned, const HeldTree& tree) {
      SaveOutcome outcome;
      // The resolved name is used so that a folder reached through a link shares one history with
      // its real path; if it cannot be resolved, the scanned name serves.
      std::string resolved = resolved_folder(scanned);
      outcome.store_folder = resolved.empty() ? scanned : resolved;
      std::vector<std::string> problems;
      std::optional<std::string> saved =
          ScanStore(folder).save_if_changed(tree, outcome.store_folder, now_ms(), KEEP_DEFAULT, outcome.error, problems);
      // An empty saved_as with an empty error means that nothing needed saving.
      if (saved) outcome.saved_as = *saved;
      return outcome;
    };
  } else {
    // Said once here, and with every scan on the page.
    write_stderr("hoardscanner-app: scans are not saved: " + store_error + "\n");
    // The callback is set even without a store, so each finished scan carries the reason it was
    // not saved.
    options.save_scan = [store_error](const std::string&, const HeldTree&) {
      SaveOutcome outcome;
      outcome.error = store_error;
      return outcome;
    };
  }
  // Declared outside the try block so that it outlives the server and the routes that refer to it.
  // On the early returns below, its destructor ends any job already started.
  WindowState state(std::move(options));
  if (!args.open_file.empty()) {
    std::string error;
    std::optional<LoadedScan> scan = load_scan_file(args.open_file, error);
    if (!scan) {
      write_stderr("hoardscanner-app: " + error + "\n");
      return 1;
    }
    std::string folder = scan->facts.folder;
    if (scan->tree.grouped()) {
      write_stderr("hoardscanner-app: " + args.open_file +
                   " was saved by an earlier version, which grouped the smaller files of each folder\n");
    }
    state.show_read_only(std::make_shared<const HeldTree>(std::move(scan->tree)), folder, args.open_file);
  }
  if (!args.folder.empty()) {
    std::string error = state.start_scan(args.folder, args.exclusions);
    if (!error.empty()) {
      write_stderr("hoardscanner-app: " + error + "\n");
      return 1;
    }
  }
  try {
    // The routes need the server's port, and the server needs a handler, so the handler captures
    // this still empty pointer by reference. It must be filled before run() starts serving, and
    // being declared first it also outlives the server.
    std::unique_ptr<Routes> routes;
    HttpServer server([&](const HttpRequest& request) { return routes->handle(request); });
    routes = std::make_unique<Routes>(state, *secret, *token, server.port());
    std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/" + *secret + "/";
    // Lives until the try block is left, normally or by an exception, so the file is there for as
    // long as the page is served.
    std::optional<RedirectFile> redirect;
    if (!args.no_browser) redirect.emplace(address);
    if (args.no_browser) {
      // The bare address goes to stdout and the messages to stderr, so a script can read the
      // address alone.
      write_stdout(address + "\n");
    } else if (!redirect->path().empty() && open_in_browser(redirect->path())) {
      write_stderr("hoardscanner-app: the window is open in your browser; close its page or press Ctrl-C to end\n");
    } else {
      write_stderr("hoardscanner-app: cannot start a browser; open this address in one:\n");
      write_stdout(address + "\n");
    }
    server.run(IdleRule{});
  } catch (const std::exception& e) {
    write_stderr(std::string("hoardscanner-app: the window's server failed: ") + e.what() + "\n");
    return 1;
  }
  // Ends the agents of whatever still runs.
  state.stop();
  return 0;
}

}  // namespace hsc::app

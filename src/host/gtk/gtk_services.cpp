#include "host/gtk/gtk_services.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/window_program.h"
#include "platform/random.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

constexpr size_t kStreamChunk = 262144;

std::string Narrow(std::u16string_view text) { return text::Utf16ToUtf8(text); }

// Windows' "*.*" means every file, and its patterns ignore letter case; GTK's globs do neither.
std::string GtkGlob(std::string glob) {
  if (glob == "*.*") return "*";
  if (glob.find('[') != std::string::npos) return glob;
  std::string out;
  for (char c : glob) {
    char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'z') {
      out += '[';
      out += lower;
      out += static_cast<char>(lower - 'a' + 'A');
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// GtkFileChooserNative uses the desktop portal only when told to; a running portal is asked.
void UsePortalWhenRunning() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  // Without a session bus address GIO would launch a bus of its own; then there is no portal.
  if (std::getenv("GTK_USE_PORTAL") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.portal.Desktop"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
  if (reply) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    if (owned) setenv("GTK_USE_PORTAL", "1", 0);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
}

std::string ReadComm(pid_t pid) {
  std::string path = pid ? "/proc/" + std::to_string(pid) + "/comm" : "/proc/self/comm";
  gchar* text = nullptr;
  if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return {};
  std::string comm(text);
  g_free(text);
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

struct ClipboardRead {
  std::function<void(std::u16string)> done;
  std::weak_ptr<bool> alive;
  guint timer = 0;
  int refs = 2;  // the timer and GTK's callback
  void Answer(std::u16string text) {
    if (!done) return;
    auto callback = std::move(done);
    done = nullptr;
    if (alive.lock()) callback(std::move(text));
  }
  void Release() {
    if (--refs == 0) delete this;
  }
};

struct Relaunch {
  std::function<void(bool)> done;
  std::weak_ptr<bool> alive;
  GPid pid = 0;
  std::string ownComm;
  gint64 runningSince = 0;  // when it was first seen running as the program
  guint poll = 0;
  int refs = 2;  // the poll and the child watch
  void Decide(bool ok) {
    if (!done) return;
    auto callback = std::move(done);
    done = nullptr;
    if (alive.lock()) callback(ok);
  }
  void Release() {
    if (--refs == 0) delete this;
  }
};

struct FileStream {
  int fd = -1;
  uint64_t offset = 0, left = 0;
  ~FileStream() {
    if (fd >= 0) close(fd);
  }
};

void AppendOwned(SoupMessageBody* body, std::string bytes) {
  auto* owned = new std::string(std::move(bytes));
  GBytes* b = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                         [](gpointer p) { delete static_cast<std::string*>(p); },
                                         owned);
  soup_message_body_append_bytes(body, b);
  g_bytes_unref(b);
}

// Queues the next piece of a streamed file, or ends the body (early when the file shrank).
void QueueChunk(SoupServerMessage* msg, FileStream* stream) {
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (stream->left == 0) {
    soup_message_body_complete(body);
    return;
  }
  std::string chunk(static_cast<size_t>(std::min<uint64_t>(stream->left, kStreamChunk)), '\0');
  ssize_t n;
  do {
    n = pread(stream->fd, chunk.data(), chunk.size(), static_cast<off_t>(stream->offset));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    stream->left = 0;
    soup_message_body_complete(body);
    return;
  }
  chunk.resize(static_cast<size_t>(n));
  stream->offset += static_cast<uint64_t>(n);
  stream->left -= static_cast<uint64_t>(n);
  AppendOwned(body, std::move(chunk));
}

void Send(SoupServerMessage* msg, MediaAnswer answer) {
  int fd = -1;
  if (answer.body == MediaAnswer::Body::File) {
    // Opened before the status goes out: a file that cannot be read answers 500, not a 200
    // without its body.
    fd = open(answer.filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) close(fd);
      return Send(msg, ServerErrorAnswer());
    }
  }
  soup_server_message_set_status(msg, static_cast<guint>(answer.status), answer.reason);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Length")
      soup_message_headers_set_content_length(headers, std::strtoll(value.c_str(), nullptr, 10));
    else
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (answer.body == MediaAnswer::Body::File) {
    // A file that shrinks while it is sent ends its body early; closing the connection then
    // tells the client at once instead of leaving it waiting for the announced bytes.
    soup_message_headers_replace(headers, "Connection", "close");
    auto* stream = new FileStream{fd, 0, answer.fileSize};
    g_object_set_data_full(G_OBJECT(msg), "quenlar-stream", stream,
                           [](gpointer p) { delete static_cast<FileStream*>(p); });
    soup_message_body_set_accumulate(body, FALSE);
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer p) {
                       QueueChunk(m, static_cast<FileStream*>(p));
                       soup_server_message_unpause(m);
                     }),
                     stream);
    QueueChunk(msg, stream);
    return;
  }
  if (answer.body == MediaAnswer::Body::Bytes && !answer.bytes.empty())
    AppendOwned(body, std::move(answer.bytes));
  soup_message_body_complete(body);
}

}  // namespace

GtkServices::GtkServices(std::function<GtkWidget*()> window, std::function<std::string()> exeFolder)
    : window_(std::move(window)), exeFolder_(std::move(exeFolder)) {}

// A connection of the media server, followed until libsoup lets it go.
struct GtkServices::MediaConnection {
  GtkServices* owner;
  GSocketConnection* stream;  // not held: its end removes this record
  GSocket* socket;
  bool authenticated = false;
  bool dropped = false;
  guint timer = 0;
};

GtkServices::~GtkServices() {
  *alive_ = false;
  if (pendingDrop_) g_object_unref(pendingDrop_);
  if (listenWatch_) g_source_remove(listenWatch_);
  if (acceptPause_) g_source_remove(acceptPause_);
  if (listenFd_ >= 0) close(listenFd_);
  for (MediaConnection* c : connections_) {
    g_object_weak_unref(G_OBJECT(c->stream), OnConnectionGone, c);
    if (c->timer) g_source_remove(c->timer);
    delete c;
  }
  connections_.clear();
  if (server_) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

PickResult GtkServices::ShowFileDialog(const FileDialogRequest& request) {
  PickResult result;
  UsePortalWhenRunning();
  GtkWidget* parent = window_ ? window_() : nullptr;
  GtkFileChooserAction action = request.mode == PickMode::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.mode == PickMode::Folder
                                    ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = Narrow(request.title);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent ? GTK_WINDOW(parent) : nullptr, action,
      nullptr, nullptr);
  if (!dialog) return result;
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.mode == PickMode::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.defaultName.empty())
      gtk_file_chooser_set_current_name(chooser, Narrow(request.defaultName).c_str());
  }
  gtk_file_chooser_set_select_multiple(chooser, request.mode == PickMode::Multi);
  bool first = true;
  for (const auto& [name, pattern] : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, Narrow(name).c_str());
    std::string patterns = Narrow(pattern);
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t end = std::min(patterns.find(';', start), patterns.size());
      std::string glob = patterns.substr(start, end - start);
      size_t from = glob.find_first_not_of(' '), to = glob.find_last_not_of(' ');
      if (from != std::string::npos)
        gtk_file_filter_add_pattern(filter, GtkGlob(glob.substr(from, to - from + 1)).c_str());
      start = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, filter);
    if (first) gtk_file_chooser_set_filter(chooser, filter);
    first = false;
  }
  openChoosers_.push_back(GTK_NATIVE_DIALOG(dialog));
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
  std::erase(openChoosers_, GTK_NATIVE_DIALOG(dialog));
  // A chooser closed with its window answers a cancel, whatever was chosen meanwhile.
  if (response == GTK_RESPONSE_ACCEPT && window_ && window_()) {
    result.cancel = false;
    if (request.mode == PickMode::Multi) {
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n; n = n->next) {
        result.paths.push_back(text::Utf8ToUtf16Lenient(static_cast<const char*>(n->data)));
      }
      g_slist_free_full(names, g_free);
    }
    if (result.paths.empty()) {
      if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
        result.paths.push_back(text::Utf8ToUtf16Lenient(name));
        g_free(name);
      }
    }
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
  g_object_unref(dialog);
  return result;
}

void GtkServices::CloseDialogs() {
  // Each hide quits that chooser's loop; the loops return as the calls below them unwind.
  std::vector<GtkNativeDialog*> open = openChoosers_;
  for (auto it = open.rbegin(); it != open.rend(); ++it) gtk_native_dialog_hide(*it);
}

bool GtkServices::WriteClipboardText(std::u16string_view text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return false;
  std::string bytes = Narrow(text);
  gtk_clipboard_set_text(clipboard, bytes.data(), static_cast<gint>(bytes.size()));
  // A clipboard manager may keep the text after the window is gone.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return true;
}

void GtkServices::ReadClipboardText(std::function<void(std::u16string)> done) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return done(u"");
  auto* read = new ClipboardRead{std::move(done), alive_};
  // An owner that does not answer in time reads as an empty clipboard; the UI never waits.
  read->timer = g_timeout_add(kClipboardReadWaitMs, [](gpointer p) -> gboolean {
    auto* r = static_cast<ClipboardRead*>(p);
    r->timer = 0;
    r->Answer(u"");
    r->Release();
    return G_SOURCE_REMOVE;
  }, read);
  gtk_clipboard_request_text(clipboard, [](GtkClipboard*, const gchar* text, gpointer p) {
    auto* r = static_cast<ClipboardRead*>(p);
    if (r->timer) {
      g_source_remove(r->timer);
      r->timer = 0;
      r->Release();
    }
    // No text target (an image only, or nothing) reads as empty text.
    r->Answer(text ? text::Utf8ToUtf16Lenient(text) : std::u16string());
    r->Release();
  }, read);
}

namespace {

// Names set by SetForWebProcesses, kept until the process ends.
std::vector<std::string>& OwnWebProcessVariables() {
  static auto* names = new std::vector<std::string>;
  return *names;
}

}  // namespace

void SetForWebProcesses(const char* name, const char* value) {
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  OwnWebProcessVariables().push_back(name);
}

bool GtkServices::OpenUri(const char* uri) {
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* context = display
                                   ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                   : g_app_launch_context_new();
  // A browser opened from the page may be a WebKit program itself: it keeps its own rendering.
  for (const std::string& name : OwnWebProcessVariables())
    g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri, context, &error);
  if (error) g_error_free(error);
  g_object_unref(context);
  return ok;
}

bool GtkServices::OpenPath(const std::string& path) {
  // Always a file URI: a path is never read as an address or a scheme of its own.
  gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
  gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
  g_free(absolute);
  if (!uri) return false;
  bool ok = OpenUri(uri);
  g_free(uri);
  return ok;
}

bool GtkServices::OpenUrl(const std::string& url) { return OpenUri(url.c_str()); }

void GtkServices::RelaunchElevated(const std::vector<std::string>& args,
                                   std::function<void(bool)> done) {
  gchar* pkexec = g_find_program_in_path("pkexec");
  if (!pkexec) return done(false);
  std::string folder = exeFolder_ ? exeFolder_() : std::string();
  std::vector<std::string> argv{pkexec};
  g_free(pkexec);
  std::vector<std::string> candidates = MainProgramCandidates(folder);
  std::string program = candidates.front();
  for (const std::string& candidate : candidates) {
    if (g_file_test(candidate.c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
      program = candidate;
      break;
    }
  }
  // The executable itself and nothing between: the prompt names it, and no program in between
  // can read its path (which may hold any character) as something else. pkexec hands the
  // display on only where a polkit action for this path allows it; without one the elevated
  // copy ends at once, and the relaunch answers that it failed.
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  GPid pid = 0;
  if (!g_spawn_async(folder.empty() ? nullptr : folder.c_str(), raw.data(), nullptr,
                     G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr))
    return done(false);
  auto* relaunch = new Relaunch{std::move(done), alive_, pid, ReadComm(0)};
  // pkexec replaces itself with the program once the user has agreed (it ends with 126 or 127
  // when the user declines or is not allowed); the program must then keep running a while.
  relaunch->poll = g_timeout_add(50, [](gpointer p) -> gboolean {
    auto* r = static_cast<Relaunch*>(p);
    std::string comm = ReadComm(r->pid);
    if (comm.empty() || comm == "pkexec" || comm == r->ownComm) return G_SOURCE_CONTINUE;
    gint64 now = g_get_monotonic_time();
    if (r->runningSince == 0) r->runningSince = now;
    if (now - r->runningSince < gint64{kRelaunchSettleMs} * 1000) return G_SOURCE_CONTINUE;
    r->poll = 0;
    r->Decide(true);
    r->Release();
    return G_SOURCE_REMOVE;
  }, relaunch);
  g_child_watch_add(pid, [](GPid pid, gint status, gpointer p) {
    auto* r = static_cast<Relaunch*>(p);
    g_spawn_close_pid(pid);
    if (r->poll) {
      g_source_remove(r->poll);
      r->poll = 0;
      r->Release();
    }
    // Ended before it counted as running: only a clean end (a command-line run, a hand-over to
    // an elevated window) is a success.
    r->Decide(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    r->Release();
  }, relaunch);
}

std::string GtkServices::MediaServerBase() {
  if (server_ || serverFailed_) return base_;
  serverFailed_ = true;
  uint8_t token[16];
  if (!platform::RandomBytes(token, sizeof token)) return base_;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : token) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  SoupServer* server = soup_server_new(nullptr, nullptr);
  if (!server) return base_;
  soup_server_add_handler(server, nullptr, OnMediaRequest, this, nullptr);
  server_ = server;
  if (!Listen()) {
    g_object_unref(server_);
    server_ = nullptr;
    return base_;
  }
  WatchListener();
  serverFailed_ = false;
  prefix_ = "/" + hex + "/";
  base_ = "http://127.0.0.1:" + std::to_string(port_) + prefix_;
  return base_;
}

bool GtkServices::Listen() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));  // 0 the first time; then the same port
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return false;
  }
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = fd;
  port_ = ntohs(addr.sin_port);
  return true;
}

void GtkServices::WatchListener() {
  if (!listenWatch_ && listenFd_ >= 0)
    listenWatch_ = g_unix_fd_add(listenFd_, G_IO_IN, OnAcceptReady, this);
}

gboolean GtkServices::OnAcceptReady(gint, GIOCondition, gpointer s) {
  auto* self = static_cast<GtkServices*>(s);
  for (;;) {
    int fd = accept4(self->listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      self->Accept(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
    // Out of descriptors or memory: the connection waits in the backlog while accepting rests.
    // Any other failure: the listener is made again on the same port (the base URL keeps it).
    bool exhausted = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
    self->listenWatch_ = 0;
    self->acceptPause_ = g_timeout_add(kMediaAcceptPauseMs, [](gpointer p) -> gboolean {
      auto* me = static_cast<GtkServices*>(p);
      me->acceptPause_ = 0;
      me->WatchListener();
      return G_SOURCE_REMOVE;
    }, self);
    if (!exhausted) self->Listen();
    return G_SOURCE_REMOVE;
  }
}

void GtkServices::Accept(int fd) {
  // The page's own files and the gate need descriptors too: a connection that would take the
  // last ones goes at once.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(fd) + kMediaDescriptorReserve >= limit.rlim_cur) {
    close(fd);
    return;
  }
  // Until it shows the token a connection is a stranger's: the oldest gives way to a new one.
  int strangers = 0;
  for (MediaConnection* c : connections_) strangers += !c->authenticated && !c->dropped;
  std::vector<MediaConnection*> held = connections_;
  for (MediaConnection* c : held) {
    if (strangers < kMediaUnauthenticatedCap) break;
    if (c->authenticated || c->dropped) continue;
    Drop(c);
    --strangers;
  }
  GSocket* socket = g_socket_new_from_fd(fd, nullptr);
  if (!socket) {
    close(fd);
    return;
  }
  GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
  GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
  GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
  bool accepted = stream && soup_server_accept_iostream(server_, G_IO_STREAM(stream), local, remote,
                                                        nullptr);
  if (local) g_object_unref(local);
  if (remote) g_object_unref(remote);
  if (accepted) {
    auto* c = new MediaConnection{this, stream, socket};
    g_object_weak_ref(G_OBJECT(stream), OnConnectionGone, c);
    c->timer = g_timeout_add(kMediaUnauthenticatedMs, [](gpointer p) -> gboolean {
      auto* connection = static_cast<MediaConnection*>(p);
      connection->timer = 0;
      connection->owner->Drop(connection);
      return G_SOURCE_REMOVE;
    }, c);
    connections_.push_back(c);
  }
  if (stream) g_object_unref(stream);  // libsoup holds it while the connection lasts
  g_object_unref(socket);
}

void GtkServices::Drop(MediaConnection* c) {
  if (c->dropped) return;
  c->dropped = true;
  if (c->timer) g_source_remove(c->timer);
  c->timer = 0;
  // libsoup reads the end of the stream and lets the connection go; the descriptor closes then.
  g_socket_shutdown(c->socket, TRUE, TRUE, nullptr);
}

void GtkServices::OnConnectionGone(gpointer p, GObject*) {
  auto* c = static_cast<MediaConnection*>(p);
  if (c->timer) g_source_remove(c->timer);
  std::erase(c->owner->connections_, c);
  delete c;
}

void GtkServices::OnMediaRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                                 gpointer s) {
  auto* self = static_cast<GtkServices*>(s);
  GUri* uri = soup_server_message_get_uri(msg);
  std::string_view path = uri && g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  // Without the token the request is not ours to answer: no other local process may read the
  // mapped folders. Compared in constant time.
  bool tokenOk = path.size() >= self->prefix_.size() && !self->prefix_.empty();
  unsigned char diff = 0;
  for (size_t i = 0; tokenOk && i < self->prefix_.size(); ++i)
    diff |= static_cast<unsigned char>(path[i] ^ self->prefix_[i]);
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  std::string range;
  if (const char* value = soup_message_headers_get_one(request, "Range")) range = value;
  // The answer below is final; libsoup must not cut a whole-file answer to the range again.
  soup_message_headers_remove(request, "Range");
  tokenOk = tokenOk && diff == 0;
  if (tokenOk) {
    // The page's own connection: it stays as long as libsoup keeps it.
    GSocket* socket = soup_server_message_get_socket(msg);
    for (MediaConnection* c : self->connections_) {
      if (c->socket != socket || c->dropped) continue;
      c->authenticated = true;
      if (c->timer) g_source_remove(c->timer);
      c->timer = 0;
    }
  }
  if (!self->mediaHandler_) return Send(msg, RefusedAnswer());
  std::string rest(tokenOk ? path.substr(self->prefix_.size()) : std::string_view());
  // As the page sent it: a query is part of the name.
  if (const char* query = g_uri_get_query(uri); tokenOk && query) rest += std::string("?") + query;
  const char* method = soup_server_message_get_method(msg);
  Send(msg, self->mediaHandler_(tokenOk, method ? method : "", rest, range));
}

void GtkServices::AttachDrops(GtkWidget* webView, std::function<void(std::string_view)> onDrop) {
  onDrop_ = std::move(onDrop);
  // WebKit handles drops after the default handlers; a file list is stopped before it, so the
  // page never navigates to a dropped file. Other drops (text) stay the page's.
  g_signal_connect(webView, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint,
                                  guint time, gpointer s) -> gboolean {
                     auto* self = static_cast<GtkServices*>(s);
                     GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
                     if (!g_list_find(gdk_drag_context_list_targets(context), uriList))
                       return FALSE;
                     g_signal_stop_emission_by_name(widget, "drag-drop");
                     if (self->pendingDrop_) g_object_unref(self->pendingDrop_);
                     self->pendingDrop_ = GDK_DRAG_CONTEXT(g_object_ref(context));
                     gtk_drag_get_data(widget, context, uriList, time);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(webView, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint,
                                  GtkSelectionData* data, guint, guint time, gpointer s) {
                     auto* self = static_cast<GtkServices*>(s);
                     if (!self->pendingDrop_ || context != self->pendingDrop_) return;
                     g_signal_stop_emission_by_name(widget, "drag-data-received");
                     g_object_unref(self->pendingDrop_);
                     self->pendingDrop_ = nullptr;
                     const guchar* bytes = gtk_selection_data_get_data(data);
                     gint length = gtk_selection_data_get_length(data);
                     gtk_drag_finish(context, length > 0, FALSE, time);
                     if (bytes && length > 0 && self->onDrop_)
                       self->onDrop_(std::string_view(reinterpret_cast<const char*>(bytes),
                                                      static_cast<size_t>(length)));
                   }),
                   this);
}

}  // namespace WebView2ToolHost

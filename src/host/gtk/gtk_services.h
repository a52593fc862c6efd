#pragma once
// The platform calls of the page's services on GTK: file choosers, the CLIPBOARD selection,
// GIO's default handlers, pkexec, file drops on the web view and the loopback media server
// (libsoup 3). UI thread only.
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/shell_requests.h"
#include "host/posix/media_files_posix.h"

namespace WebView2ToolHost {

// Sets name for the window's own web processes, unless the user's environment already has it.
// Programs the window opens for the user start without the variables set here.
void SetForWebProcesses(const char* name, const char* value);

class GtkServices final : public ServicePlatform {
 public:
  // window: the host window, or null while there is none; exeFolder: the window program's
  // folder, where an elevated relaunch finds the executable from.
  GtkServices(std::function<GtkWidget*()> window, std::function<std::string()> exeFolder);
  ~GtkServices() override;
  GtkServices(const GtkServices&) = delete;
  GtkServices& operator=(const GtkServices&) = delete;

  // Where the media server's requests are answered: whether the request showed the token, its
  // method, the path after the base and the Range header.
  using MediaHandler = std::function<MediaAnswer(bool tokenOk, std::string_view method,
                                                 std::string_view rest, std::string_view range)>;
  void SetMediaHandler(MediaHandler h) { mediaHandler_ = std::move(h); }
  // File drops on the web view go to onDrop as the drag's URI list, and nowhere else: the page
  // never navigates to a dropped file.
  void AttachDrops(GtkWidget* webView, std::function<void(std::string_view uriList)> onDrop);

  PickResult ShowFileDialog(const FileDialogRequest& request) override;
  // Hides every open chooser, so that each nested loop returns answering a cancel.
  void CloseDialogs() override;
  bool WriteClipboardText(std::u16string_view text) override;
  void ReadClipboardText(std::function<void(std::u16string)> done) override;
  bool OpenPath(const std::string& path) override;
  bool OpenUrl(const std::string& url) override;
  void RelaunchElevated(const std::vector<std::string>& args,
                        std::function<void(bool)> done) override;
  std::string MediaServerBase() override;
  MediaFiles& Files() override { return files_; }

 private:
  static void OnMediaRequest(SoupServer*, SoupServerMessage* msg, const char* path,
                             GHashTable* query, gpointer self);
  // The server's own listener and accept loop: libsoup's gives up on its first failed accept,
  // and would hold any number of connections that never show the token.
  struct MediaConnection;
  bool Listen();
  void WatchListener();
  static gboolean OnAcceptReady(gint fd, GIOCondition, gpointer self);
  void Accept(int fd);
  void Drop(MediaConnection* connection);
  static void OnConnectionGone(gpointer connection, GObject*);
  bool OpenUri(const char* uri);

  std::function<GtkWidget*()> window_;
  std::function<std::string()> exeFolder_;
  MediaHandler mediaHandler_;
  std::function<void(std::string_view)> onDrop_;
  PosixMediaFiles files_;
  SoupServer* server_ = nullptr;
  bool serverFailed_ = false;
  int listenFd_ = -1;
  int port_ = 0;
  guint listenWatch_ = 0;
  guint acceptPause_ = 0;
  std::vector<MediaConnection*> connections_;  // in the order they came
  std::string prefix_;  // "/" + token + "/"
  std::string base_;    // "http://127.0.0.1:port" + prefix_
  GdkDragContext* pendingDrop_ = nullptr;
  std::vector<GtkNativeDialog*> openChoosers_;  // while ShowFileDialog runs them, innermost last
  // Answers that arrive after this object is gone (clipboard, relaunch) are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace WebView2ToolHost

#pragma once
// Per-user folders and the executable's own location, as native (UTF-8) paths.
#include <string>

namespace platform {

// Full path of the running executable; empty when it cannot be read.
std::string ExecutablePath();
// $XDG_CONFIG_HOME, else ~/.config.
std::string UserConfigFolder();
// $XDG_DATA_HOME, else ~/.local/share (the stand-in for the local application-data folder).
std::string UserDataFolder();
// $XDG_RUNTIME_DIR; empty when unset.
std::string UserRuntimeFolder();
// $TMPDIR, else /tmp.
std::string TempFolder();
// The decoded path of a local file URI as a native path: unchanged on POSIX; on Windows
// "/C:/dir/x" becomes "C:\dir\x".
std::string PathFromFileUri(std::string path);
// Creates the folder and its parents; true when it exists afterwards.
bool CreateFolders(const std::string& path);
// Creates root/relative (relative joined with "/") for this user's private files, in a root
// others may share (the temporary folder). True only when each folder below root is a real
// folder (not a link) owned by this user that nobody else can write, and the last one is this
// user's alone (mode 0700); a folder someone else made or opened up is refused, never fixed. On
// Windows the temporary folder is the user's own, and the folders are made as they are.
bool CreatePrivateFolders(const std::string& root, const std::string& relative);

}  // namespace platform

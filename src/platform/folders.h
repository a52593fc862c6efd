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

}  // namespace platform

/*
 * Wraps the Windows shell and clipboard calls in functions that take and return UTF-16 strings,
 * converting to wide strings at the edge. The functions keep no state between calls; handles, COM
 * references and shell memory are released before they return, apart from clipboard memory that
 * the system has taken over. Both clipboard functions go through WithClipboard, which brackets
 * their work between opening and closing.
 */
#include "host/win32/win32_api.h"
#include "host/win32/shell_win32.h"

#include <shellapi.h>
#include <shobjidl.h>

#include "host/win32/com_callback.h"
#include "host/win32/wide.h"

namespace WebView2ToolHost {

namespace {

FILEOPENDIALOGOPTIONS OptionsFor(PickMode mode) {
  switch (mode) {
    case PickMode::Save:
      return FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOREADONLYRETURN;
    case PickMode::Folder:
      return FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    case PickMode::Multi:
      return FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_ALLOWMULTISELECT;
    case PickMode::Open:
    default:
      return FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST;
  }
}

// Fails for an item without a file system path. The returned text is allocated by the shell and
// must be freed with CoTaskMemFree once copied.
bool ItemPath(IShellItem* item, std::u16string& path) {
  PWSTR text = nullptr;
  if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &text)) || !text) return false;
  path = U16(text);
  CoTaskMemFree(text);
  return true;
}

// Runs fn only while this thread has the clipboard open, and closes it afterwards. Another program
// may hold it briefly, hence the retries; if all ten fail, the calling thread has slept about 100
// ms. The result tells that fn ran, not that it succeeded.
template <class Fn>
bool WithClipboard(HWND owner, Fn fn) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(owner)) {
      fn();
      CloseClipboard();
      return true;
    }
    Sleep(10);
  }
  return false;
}

}  // namespace

PickResult ShowFileDialog(HWND owner, const FileDialogRequest& request) {
  PickResult outcome;
  const PickMode mode = request.mode;
  const FilterSpecList& filters = request.filters;
  ComRef<IFileDialog> dialog;
  const CLSID& cls = mode == PickMode::Save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
  if (FAILED(CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                              dialog.OutVoid()))) {
    return outcome;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // The mode's flags are added to the dialog's own defaults instead of replacing them.
  dialog->SetOptions(options | OptionsFor(mode));
  if (!request.title.empty()) dialog->SetTitle(Wide(request.title).c_str());
  std::vector<std::wstring> texts;
  // The specs below point into these strings, so texts must not reallocate or change until
  // SetFileTypes has been called. Filter i takes entries 2i and 2i+1: the second filter's name is
  // texts[2] and its pattern texts[3].
  texts.reserve(filters.size() * 2);
  std::vector<COMDLG_FILTERSPEC> specs;
  for (const auto& [name, pattern] : filters) {
    texts.push_back(Wide(name));
    texts.push_back(Wide(pattern));
  }
  for (size_t i = 0; i < filters.size(); ++i)
    specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  if (mode == PickMode::Save && !request.defaultName.empty())
    dialog->SetFileName(Wide(request.defaultName).c_str());
  // Blocks until the dialog closes. Dismissing it also comes back as a failure code, so it takes
  // the same exit as a real error.
  if (FAILED(dialog->Show(owner))) return outcome;
  outcome.cancel = false;
  if (mode == PickMode::Multi) {
    // The list of several results exists only on IFileOpenDialog, so the general dialog pointer is
    // queried for it. Items without a usable path are skipped.
    ComRef<IFileOpenDialog> open;
    ComRef<IShellItemArray> items;
    if (SUCCEEDED(dialog->QueryInterface(IID_IFileOpenDialog, open.OutVoid())) &&
        SUCCEEDED(open->GetResults(items.Out()))) {
      DWORD count = 0;
      items->GetCount(&count);
      for (DWORD i = 0; i < count; ++i) {
        ComRef<IShellItem> item;
        std::u16string path;
        if (SUCCEEDED(items->GetItemAt(i, item.Out())) && ItemPath(item.Get(), path))
          outcome.paths.push_back(std::move(path));
      }
    }
  }
  // The single-choice modes get their path here, and so does Multi when the array yielded none.
  if (outcome.paths.empty()) {
    ComRef<IShellItem> item;
    std::u16string path;
    if (SUCCEEDED(dialog->GetResult(item.Out())) && ItemPath(item.Get(), path))
      outcome.paths.push_back(std::move(path));
  }
  return outcome;
}

bool WriteClipboardText(HWND owner, std::u16string_view text) {
  bool set = false;
  WithClipboard(owner, [&] {
    EmptyClipboard();
    // Room for the terminating NUL that CF_UNICODETEXT requires: "abc" takes (3 + 1) * 2 = 8
    // bytes.
    size_t bytes = (text.size() + 1) * sizeof(char16_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return;
    if (void* p = GlobalLock(memory)) {
      memcpy(p, text.data(), text.size() * sizeof(char16_t));
      static_cast<char16_t*>(p)[text.size()] = 0;
      GlobalUnlock(memory);
      set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    }
    // After a successful SetClipboardData the system owns the memory and it must not be freed
    // here; on failure it is still ours.
    if (!set) GlobalFree(memory);
  });
  return set;
}

std::u16string ReadClipboardText(HWND owner) {
  std::u16string text;
  WithClipboard(owner, [&] {
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return;
    const auto* p = static_cast<const char16_t*>(GlobalLock(data));
    if (!p) return;
    // The block may be larger than its text, so its size only bounds the search for the NUL and
    // keeps an unterminated text from being read past the end. The handle stays the clipboard's
    // and is unlocked, not freed.
    size_t units = GlobalSize(data) / sizeof(char16_t);
    size_t n = 0;
    while (n < units && p[n]) ++n;
    text.assign(p, n);
    GlobalUnlock(data);
  });
  return text;
}

bool ShellOpen(HWND owner, std::u16string_view target) {
  std::wstring file = Wide(target);
  auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(owner, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a number disguised as a handle: values above 32 mean success, the rest
  // are error codes.
  return rc > 32;
}

std::u16string ExecutablePathW() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  // A result equal to the buffer size means the path was cut off; an empty string is returned
  // instead of a wrong path.
  if (n == 0 || n >= MAX_PATH) return {};
  return U16(std::wstring_view(buffer, n));
}

bool RelaunchElevated(HWND owner, std::u16string_view parameters, std::u16string_view folder) {
  std::wstring exe = Wide(ExecutablePathW());
  std::wstring params = Wide(parameters);
  std::wstring dir = Wide(folder);
  auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"runas", exe.c_str(),
                                                    params.empty() ? nullptr : params.c_str(),
                                                    dir.empty() ? nullptr : dir.c_str(),
                                                    SW_SHOWNORMAL));
  return rc > 32;
}

std::vector<std::u16string> TakeDroppedPaths(HDROP drop) {
  std::vector<std::u16string> paths;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) continue;
    // The reported length leaves out the NUL, while the copy call needs room for it: a path of 10
    // characters gets a buffer of 11, and the resize brings it back to 10.
    std::wstring path(length + 1, L'\0');
    UINT got = DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(got);
    paths.push_back(U16(path));
  }
  // Frees the drop's memory, so the caller must not use the handle afterwards.
  DragFinish(drop);
  return paths;
}

}  // namespace WebView2ToolHost

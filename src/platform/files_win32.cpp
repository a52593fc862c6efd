#include <windows.h>
#include <aclapi.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/text_win32.h"

namespace platform {

namespace {
HANDLE H(const File& file) { return reinterpret_cast<HANDLE>(file.Native()); }
File Wrap(HANDLE h) { return File(h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<File::Handle>(h)); }
}  // namespace

void File::Close() {
  if (fd_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(fd_));
    fd_ = -1;
  }
}

File OpenForRead(const std::string& path, bool allowWriters, FileKinds kinds) {
  if (path.empty()) return File();
  DWORD share = FILE_SHARE_READ | (allowWriters ? FILE_SHARE_WRITE : 0);
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open, as wanted.
  File file = Wrap(CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (kinds == FileKinds::RegularOnly && !IsRegularFile(file)) return File();
  return file;
}

bool IsRegularFile(const File& file) { return file.IsOpen() && GetFileType(H(file)) == FILE_TYPE_DISK; }

namespace {

// Names of the temporary files that exist now, for the console's Ctrl-C, Ctrl-Break and close
// events: the handler marks each for deletion (they are opened with FILE_SHARE_DELETE), and the
// system removes them as the process ends and their handles close.
constexpr int kTempSlots = 32;
wchar_t tempNames[kTempSlots][MAX_PATH * 4];
std::atomic<int> tempState[kTempSlots];  // 0 free, 1 being filled, 2 a name to remove

BOOL WINAPI RemoveTemporaries(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    for (int i = 0; i < kTempSlots; ++i) {
      if (tempState[i].load() == 2) DeleteFileW(tempNames[i]);
    }
  }
  return FALSE;  // the default handling (ending the process) follows
}

int KeepTempName(const std::wstring& name) {
  if (name.size() >= MAX_PATH * 4) return -1;
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(RemoveTemporaries, TRUE); });
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = 0;
    if (tempState[i].compare_exchange_strong(expected, 1)) {
      std::memcpy(tempNames[i], name.c_str(), (name.size() + 1) * sizeof(wchar_t));
      tempState[i].store(2);
      return i;
    }
  }
  return -1;
}

void ForgetTempName(int slot) {
  if (slot >= 0) tempState[slot].store(0);
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  if (!temp_.empty()) {
    file_.Close();
    DeleteFileW(win32::Widen(temp_).c_str());
    ForgetTempName(slot_);
  }
}

namespace {

// Device names that every folder holds (NUL, CON, CONOUT$, COM1, "nul.txt", "C:\x\nul"):
// written where they are, never replaced.
bool IsDeviceName(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0) return true;
  const size_t slash = path.find_last_of("/\\:");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  while (!name.empty() && (name.back() == ' ')) name.pop_back();
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" || name == "CONOUT$" || name == "CONIN$") {
    return true;
  }
  return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) && name[3] >= '1' &&
         name[3] <= '9';
}

// The console's names: written to the console this process has or its parent's.
bool IsConsoleName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return name == "CON" || name == "CONOUT$";
}

// The process's user, for access lists that name it.
const SID* CurrentUser() {
  static const std::string user = [] {
    std::string bytes;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return bytes;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string info(size, '\0');
    if (size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
      PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
      bytes.assign(static_cast<const char*>(sid), GetLengthSid(sid));
    }
    CloseHandle(token);
    return bytes;
  }();
  return user.empty() ? nullptr : reinterpret_cast<const SID*>(user.data());
}

// A security descriptor that lets only the current user in, inheriting nothing from the folder:
// nobody else can open the temporary file while it holds what is not yet the target's.
struct PrivateSecurity {
  SECURITY_DESCRIPTOR descriptor;
  alignas(DWORD) unsigned char acl[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
  SECURITY_ATTRIBUTES attributes;
  bool Make() {
    const SID* user = CurrentUser();
    auto* list = reinterpret_cast<ACL*>(acl);
    if (!user || !InitializeAcl(list, sizeof acl, ACL_REVISION) ||
        !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, const_cast<SID*>(user)) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return false;
    }
    attributes = {sizeof attributes, &descriptor, FALSE};
    return true;
  }
};

// The owner and access list of an open file, as one self-relative descriptor; empty when the
// file system keeps none (FAT) or they cannot be read.
std::string SecurityOf(HANDLE file) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
      !(flags & FILE_PERSISTENT_ACLS)) {
    return std::string();
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return std::string();
  }
  std::string bytes(static_cast<const char*>(sd), GetSecurityDescriptorLength(sd));
  LocalFree(sd);
  return bytes;
}

bool OwnedBy(HANDLE file, PSID owner) {
  PSID current = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &current, nullptr, nullptr, nullptr, &sd) !=
      ERROR_SUCCESS) {
    return false;
  }
  const bool same = current && EqualSid(current, owner);
  LocalFree(sd);
  return same;
}

// A name the system takes beyond MAX_PATH: the long form of the full path.
std::wstring Native(const std::string& path) {
  std::wstring wide = win32::Widen(path);
  if (wide.size() < MAX_PATH - 20 || wide.rfind(L"\\\\", 0) == 0) return wide;
  wchar_t full[32768];
  const DWORD n = GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
  if (n == 0 || n >= 32768) return wide;
  std::wstring whole(full, n);
  if (whole.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + whole.substr(2);
  return L"\\\\?\\" + whole;
}

}  // namespace

bool ReplacementFile::Open(const std::string& path, FileKinds kinds) {
  if (path.empty() || plan_ != Plan::None) return false;
  if (IsDeviceName(path)) {
    if (kinds == FileKinds::RegularOnly) return false;
    target_ = path;
    plan_ = Plan::Direct;
    return true;
  }
  const std::wstring wide = Native(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Replacing is writing: a read-only file, or one the caller may not write, is refused as its
  // creation would be. The handle serves a rewrite in place; nothing is changed through it yet.
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  target_ = path;
  if (exists) {
    existing_ = Wrap(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing_.IsOpen()) return false;
    if (GetFileType(H(existing_)) != FILE_TYPE_DISK) {
      existing_.Close();
      if (kinds == FileKinds::RegularOnly) return false;
      plan_ = Plan::Direct;
      return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(H(existing_), &info) && info.nNumberOfLinks > 1) {
      plan_ = Plan::InPlace;
      return true;
    }
  }
  // A short hidden name (a leading dot), so that a name near the length limit still has room for
  // it, and a temporary a crash left behind is never taken for a real file.
  const size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  static std::atomic<unsigned> serial{0};
  auto tempName = [&] {
    return folder + ".~" + std::to_string(GetCurrentProcessId()) + "." + std::to_string(serial.fetch_add(1)) + ".tmp";
  };
  PrivateSecurity only;
  const bool secured = only.Make();
  for (unsigned attempt = 0; attempt < 64 && secured && !file_.IsOpen(); ++attempt) {
    const std::string temp = tempName();
    const std::wstring name = Native(temp);
    file_ = Wrap(CreateFileW(name.c_str(), GENERIC_WRITE | WRITE_OWNER | WRITE_DAC | READ_CONTROL, FILE_SHARE_DELETE,
                             &only.attributes, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (file_.IsOpen()) {
      temp_ = temp;
      slot_ = KeepTempName(name);
    }
    else if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file_.IsOpen()) {
    // What the replacement gets before the rename: the target's access list, or for a new file
    // the one the folder gives a file made there (read from an empty file made for the purpose).
    if (exists) {
      acl_ = SecurityOf(H(existing_));
    }
    else {
      for (unsigned attempt = 0; attempt < 64; ++attempt) {
        File probe = Wrap(CreateFileW(Native(tempName()).c_str(), READ_CONTROL | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (probe.IsOpen()) {
          acl_ = SecurityOf(H(probe));
          break;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
      }
    }
    // A target of another owner keeps that owner, or is rewritten in place when the temporary
    // file cannot be given it (the caller lacks the right to).
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (exists && !acl_.empty() && GetSecurityDescriptorOwner(acl_.data(), &owner, &defaulted) && owner &&
        !OwnedBy(H(file_), owner) &&
        SetSecurityInfo(H(file_), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
      file_.Close();
      DeleteFileW(Native(temp_).c_str());
      ForgetTempName(slot_);
      slot_ = -1;
      temp_.clear();
    }
  }
  if (!file_.IsOpen()) {
    if (!existing_.IsOpen()) return false;
    plan_ = Plan::InPlace;
    return true;
  }
  existing_.Close();
  replace_ = exists;
  plan_ = Plan::Temporary;
  return true;
}

bool ReplacementFile::Start(uint64_t) {
  if (started_) return file_.IsOpen();
  started_ = true;
  switch (plan_) {
    case Plan::None: return false;
    case Plan::Temporary: return true;
    case Plan::Direct: {
      if (IsConsoleName(target_)) {
        // The console's screen. A program of the GUI subsystem whose standard output is
        // redirected has not attached to its parent's console yet; without any console
        // there is nothing to write to and the run fails.
        auto open = [] {
          return Wrap(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        };
        file_ = open();
        if (!file_.IsOpen() && AttachConsole(ATTACH_PARENT_PROCESS)) file_ = open();
        return file_.IsOpen();
      }
      const std::wstring wide = win32::Widen(target_);
      // The console needs read access too to take its output.
      file_ = Wrap(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file_.IsOpen()) {
        file_ = Wrap(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      }
      return file_.IsOpen();
    }
    case Plan::InPlace: {
      LARGE_INTEGER zero = {};
      if (!SetFilePointerEx(H(existing_), zero, nullptr, FILE_BEGIN)) return false;
      file_ = std::move(existing_);
      return true;
    }
  }
  return false;
}

void ReplacementFile::Reserve(uint64_t) {}

bool ReplacementFile::Commit(bool durable) {
  if (!file_.IsOpen()) return false;
  if (plan_ == Plan::InPlace) {
    // What is left of the old content is cut off.
    bool ok = SetEndOfFile(H(file_)) && (!durable || FlushFileBuffers(H(file_)));
    return CloseHandle(reinterpret_cast<HANDLE>(file_.Release())) != 0 && ok;
  }
  if (temp_.empty()) {
    file_.Close();
    return true;
  }
  if (durable && !FlushFileBuffers(reinterpret_cast<HANDLE>(file_.Native()))) return false;
  const std::wstring temp = Native(temp_);
  const std::wstring target = Native(target_);
  // The target's access list (or a new file's) replaces the private one. Entries it inherited
  // are inherited again from the same folder, which the call by name works out; a list without
  // any is set as it is, protected, so that nothing it did not hold is added.
  bool ok = true;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool inherits = false;
  if (!acl_.empty() && GetSecurityDescriptorDacl(acl_.data(), &present, &dacl, &defaulted) && present &&
      GetSecurityDescriptorControl(acl_.data(), &control, &revision)) {
    for (DWORD i = 0; dacl && !(control & SE_DACL_PROTECTED) && i < dacl->AceCount && !inherits; ++i) {
      void* ace = nullptr;
      inherits = GetAce(dacl, i, &ace) && (static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE);
    }
    if (!inherits) {
      // Set on the object as it is (SetSecurityInfo under Wine would add the folder's entries).
      SECURITY_DESCRIPTOR exact;
      ok = InitializeSecurityDescriptor(&exact, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&exact, TRUE, dacl, FALSE) &&
           SetSecurityDescriptorControl(&exact, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
           SetKernelObjectSecurity(H(file_), DACL_SECURITY_INFORMATION, &exact);
    }
  }
  ok = CloseHandle(reinterpret_cast<HANDLE>(file_.Release())) != 0 && ok;
  if (ok && inherits) {
    ok = SetNamedSecurityInfoW(const_cast<wchar_t*>(temp.c_str()), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               dacl, nullptr) == ERROR_SUCCESS;
  }
  if (ok) {
    // ReplaceFileW keeps the replaced file's attributes and creation time (Wine's does not).
    bool replaced = replace_ && ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                             REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                             nullptr, nullptr);
    if (!replaced) {
      SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
      ok = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
  }
  if (!ok) DeleteFileW(temp.c_str());
  ForgetTempName(slot_);
  slot_ = -1;
  temp_.clear();
  return ok;
}

File CreateAlways(const std::string& path) {
  if (path.empty()) return File();
  return Wrap(CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool FileSize(const File& file, uint64_t& size) {
  size = 0;
  LARGE_INTEGER li;
  if (!file.IsOpen() || !GetFileSizeEx(H(file), &li) || li.QuadPart < 0) return false;
  size = static_cast<uint64_t>(li.QuadPart);
  return true;
}

int64_t ReadSome(File& file, void* buffer, size_t size) {
  if (!file.IsOpen()) return -1;
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(H(file), buffer, chunk, &got, nullptr)) return -1;
  return got;
}

size_t ReadFullAt(File& file, void* buffer, size_t size, uint64_t offset, bool& failed) {
  failed = false;
  size_t got = 0;
  while (got < size) {
    DWORD chunk = size - got > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size - got);
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset + got);
    at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
    DWORD n = 0;
    if (!ReadFile(H(file), static_cast<char*>(buffer) + got, chunk, &n, &at)) {
      if (GetLastError() != ERROR_HANDLE_EOF) failed = true;
      break;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

bool Rewind(File& file) {
  LARGE_INTEGER zero = {};
  return file.IsOpen() && SetFilePointerEx(H(file), zero, nullptr, FILE_BEGIN);
}

bool WriteAll(File& file, const void* data, size_t size) {
  if (!file.IsOpen()) return false;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(H(file), p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

}  // namespace platform

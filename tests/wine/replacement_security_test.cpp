// The Windows replacement writer's access lists, read through the Windows API: the temporary
// file lets only its user in while it fills, a replaced file keeps its access list, and a new
// file gets the one the folder gives any file made there.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text_win32.h"

namespace {

std::wstring Folder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  const std::wstring folder = std::wstring(base) + L"quenlar-acl-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string Utf8(const std::wstring& s) { return platform::win32::Narrow(s); }

// The access list of a file in SDDL, or "?" with the error.
std::wstring DaclOf(const std::wstring& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, nullptr, nullptr, &sd);
  if (error != ERROR_SUCCESS) return L"? " + std::to_wstring(error);
  wchar_t* text = nullptr;
  std::wstring result = L"?";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(sd);
  return result;
}

std::wstring UserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> info(size);
  GetTokenInformation(token, TokenUser, info.data(), size, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text);
  std::wstring sid = text ? text : L"";
  LocalFree(text);
  return sid;
}

bool Make(const std::wstring& path, const char* bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes, static_cast<DWORD>(strlen(bytes)), &written, nullptr);
  CloseHandle(h);
  return ok;
}

std::string Content(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "?";
  char buffer[64];
  DWORD got = 0;
  ReadFile(h, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(h);
  return std::string(buffer, got);
}

// The names in the folder that start with ".~": the temporary files.
std::vector<std::wstring> Temporaries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((folder + L"\\.~*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do names.push_back(folder + L"\\" + found.cFileName);
  while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

// The temporary file's list grants its user everything and nobody else anything. Wine keeps no
// access lists: it shows the Unix mode, where the user's bits come with Local System's entry.
bool Private(const std::wstring& dacl, const std::wstring& user) {
  return dacl == L"D:P(A;;FA;;;" + user + L")" || dacl == L"D:(A;;FA;;;SY)(A;;FA;;;" + user + L")";
}

// Writes "new" to path through the replacement writer; before the commit, answers the
// temporary file's access list in temp.
bool Replace(const std::wstring& folder, const std::wstring& path, std::wstring& temp) {
  platform::ReplacementFile file;
  if (!file.Open(Utf8(path), platform::FileKinds::RegularOnly) || !file.WritesAhead() ||
      !platform::WriteAll(file.Output(), "new", 3)) {
    return false;
  }
  const std::vector<std::wstring> temps = Temporaries(folder);
  temp = temps.size() == 1 ? DaclOf(temps[0]) : L"? " + std::to_wstring(temps.size()) + L" temporary files";
  return file.Commit();
}

TEST(ReplacementSecurity, TemporaryIsPrivateAndNewFileGetsTheFolderDefault) {
  const std::wstring folder = Folder();
  const std::wstring path = folder + L"\\new.bin";
  const std::wstring reference = folder + L"\\reference.bin";
  DeleteFileW(path.c_str());
  ASSERT_TRUE(Make(reference, "x"));
  std::wstring temp;
  ASSERT_TRUE(Replace(folder, path, temp));
  EXPECT_TRUE(Private(temp, UserSid())) << Utf8(temp);
  EXPECT_EQ(Content(path), "new");
  EXPECT_EQ(Utf8(DaclOf(path)), Utf8(DaclOf(reference)));
  EXPECT_TRUE(Temporaries(folder).empty());
  DeleteFileW(path.c_str());
  DeleteFileW(reference.c_str());
}

TEST(ReplacementSecurity, ReplacedFileKeepsItsAccessList) {
  const std::wstring folder = Folder();
  const std::wstring user = UserSid();
  const std::wstring path = folder + L"\\kept.bin";
  // Owner only; owner and everyone reading; guests denied before the grants.
  const std::wstring lists[] = {
      L"D:P(A;;FA;;;" + user + L")",
      L"D:P(A;;FA;;;" + user + L")(A;;FR;;;WD)",
      L"D:P(D;;FA;;;BG)(A;;FA;;;" + user + L")(A;;FR;;;WD)",
  };
  for (const std::wstring& list : lists) {
    SCOPED_TRACE(Utf8(list));
    ASSERT_TRUE(Make(path, "PRECIOUS"));
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(list.c_str(), SDDL_REVISION_1, &sd, nullptr));
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(sd);
    // As the system holds it (it may write it in its own order).
    const std::wstring before = DaclOf(path);
    std::wstring temp;
    ASSERT_TRUE(Replace(folder, path, temp));
    EXPECT_TRUE(Private(temp, user)) << Utf8(temp);
    EXPECT_EQ(Content(path), "new");
    EXPECT_EQ(Utf8(DaclOf(path)), Utf8(before));
    EXPECT_TRUE(Temporaries(folder).empty());
    DeleteFileW(path.c_str());
  }
}

}  // namespace

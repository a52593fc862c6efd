/*
 * Converts text between UTF-8 and UTF-16 and saves files whole. Saving text encodes it in memory
 * first and then goes through the byte writer, so both kinds of save end in the same commit.
 */
#include "frontend/page_text.h"

#include <cstring>

#include "platform/files.h"
#include "text/file_read.h"
#include "text/utf8.h"

namespace frontend {

std::string NarrowUtf8(std::u16string_view units) { return text::Utf16ToUtf8(units); }

std::u16string WidenUtf8(const char* zeroTerminated) {
  if (!zeroTerminated) return {};
  return text::Utf8ToUtf16Lenient(zeroTerminated);
}

std::u16string WidenUtf8N(const void* bytes, int64_t count) {
  if (!bytes || count <= 0) return {};
  return text::Utf8ToUtf16Lenient(
      std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(count)));
}

bool WriteBytesFile(std::u16string_view path, const void* bytes, uint64_t count) {
  platform::ReplacementFile file;
  if (!file.Open(text::NativePath(path), platform::FileKinds::RegularOnly) || !file.Start(count)) return false;
  // A count of 0 skips the write, so bytes may then be null and an empty file is still committed.
  if (count > 0 && (!bytes || !platform::WriteAll(file.Output(), bytes, static_cast<size_t>(count)))) return false;
  return file.Commit();
}

bool WriteUtf8File(std::u16string_view path, std::u16string_view units, bool withBom,
                   uint64_t* bytesWritten) {
  std::string bytes = withBom ? "\xEF\xBB\xBF" : "";
  bytes += NarrowUtf8(units);
  // Set before the write, so it holds the encoded size even when saving fails.
  if (bytesWritten) *bytesWritten = bytes.size();
  return WriteBytesFile(path, bytes.data(), bytes.size());
}

}  // namespace frontend

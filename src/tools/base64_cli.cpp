// The --b64 command.
#include "frontend/cli_output.h"
#include "text/convert.h"
#include "text/utf8.h"
#include "tools/base64.h"
#include "tools/base64_core.h"

namespace tools {

namespace {

using frontend::CliOptions;

// The name carries its own JSON quotes, ready to follow a colon. Every encoding other than 1 is
// reported as utf-8.
std::string_view EncodingName(const CliOptions& options) {
  return options.encoding == 1 ? "\"gbk\"" : "\"utf-8\"";
}

// Base64 text needs no JSON escapes, so it is written between quotes as it stands.
void WriteEncoded(const CliOptions& options, const uint8_t* chars, size_t count) {
  if (options.jsonOutput) {
    frontend::WriteRaw("{\"ok\":true,\"tool\":\"b64\",\"op\":\"encode\",\"encoding\":");
    frontend::WriteRaw(EncodingName(options));
    frontend::WriteRaw(",\"result\":\"");
    frontend::WriteRaw(chars, static_cast<int64_t>(count));
    frontend::WriteRaw("\"}\r\n");
  } else {
    frontend::WriteRaw(chars, static_cast<int64_t>(count));
    frontend::WriteRaw("\r\n");
  }
}

void WriteDecoded(const CliOptions& options, std::u16string_view result) {
  if (options.jsonOutput) {
    frontend::WriteRaw("{\"ok\":true,\"tool\":\"b64\",\"op\":\"decode\",\"encoding\":");
    frontend::WriteRaw(EncodingName(options));
    frontend::WriteRaw(",\"result\":");
    // Decoded text can hold quotes, backslashes and line ends, so unlike Base64 it must be escaped
    // here.
    frontend::WriteJsonText(result);
    frontend::WriteRaw("}\r\n");
  } else {
    frontend::WriteText(result);
    frontend::WriteRaw("\r\n");
  }
}

// Writes the head of the output before the first piece of Base64 text.
struct Stream {
  const CliOptions* options;
  bool started;
  // Callback for EncodeFileStream, static so that it passes as a plain function pointer; context
  // must point to the Stream that Encode keeps alive during the call.
  static void Piece(void* context, const uint8_t* chars, size_t count) {
    auto* self = static_cast<Stream*>(context);
    // Waiting for the first piece means that a failure before it leaves no half-open JSON object
    // ahead of the error. started stops later pieces from repeating the head.
    if (!self->started && self->options->jsonOutput) {
      frontend::WriteRaw("{\"ok\":true,\"tool\":\"b64\",\"op\":\"encode\",\"encoding\":");
      frontend::WriteRaw(EncodingName(*self->options));
      frontend::WriteRaw(",\"result\":\"");
    }
    self->started = true;
    frontend::WriteRaw(chars, static_cast<int64_t>(count));
  }
};

int Fail(const CliOptions& options, const text::ErrMessage& message, int code) {
  frontend::ReportError(options, message.View());
  return code;
}

int Encode(const CliOptions& options) {
  Base64Options b64{options.urlSafe, options.noPad};
  text::ErrMessage message;
  // A file wins over text when both are given. Its bytes are encoded as they stand; encoding only
  // supplies the name in the JSON head.
  if (options.file) {
    // Same text and messages as Base64EncodeFile, streamed in pieces instead of held whole.
    Stream stream{&options, false};
    if (!base64_core::EncodeFileStream(*options.file, b64, &Stream::Piece, &stream,
                                       message.Buf())) {
      return Fail(options, message, 3);
    }
    // Closes the string and the object that Stream::Piece opened; plain output needs just the line
    // end.
    frontend::WriteRaw(options.jsonOutput ? std::string_view("\"}\r\n") : "\r\n");
    return 0;
  }
  if (options.text) {
    text::HeapBuf chars;
    if (!Base64EncodeText(options.text->data(), static_cast<int32_t>(options.text->size()),
                          options.encoding, &b64, chars, message.Buf())) {
      return Fail(options, message, 1);
    }
    WriteEncoded(options, chars.Bytes(), static_cast<size_t>(chars.Length()));
    return 0;
  }
  frontend::ReportError(options, u"缺少 --text 或 --file 输入");
  return 2;
}

int Decode(const CliOptions& options) {
  text::ErrMessage message;
  // Both names are needed for this path; without an input file, outFile is not looked at. The
  // decoded bytes go to the file with no text conversion, so encoding plays no part.
  if (options.file && options.outFile) {
    if (!Base64DecodeToFile(*options.file, *options.outFile, message.Buf())) {
      return Fail(options, message, 3);
    }
    if (options.jsonOutput) {
      frontend::WriteRaw("{\"ok\":true,\"tool\":\"b64\",\"op\":\"decode\",\"outFile\":");
      frontend::WriteJsonText(*options.outFile);
      frontend::WriteRaw("}\r\n");
    } else {
      frontend::WriteText(u"已解码写入文件：");
      frontend::WriteText(*options.outFile);
      frontend::WriteRaw("\r\n");
    }
    return 0;
  }
  text::HeapBuf input;
  if (options.file) {
    if (!frontend::ReadCliFile(*options.file, input, message.Buf())) {
      return Fail(options, message, 3);
    }
  } else if (options.text) {
    // The decoder takes bytes. ASCII characters stay one byte each, so for "TW中u" the first
    // offending byte is number 3, the same as the character's position in the text.
    if (!text::WideToUtf8(options.text->data(), static_cast<int64_t>(options.text->size()), input,
                          message.Buf())) {
      return Fail(options, message, 1);
    }
  } else {
    frontend::ReportError(options, u"解码缺少 --text 或 --file 输入");
    return 2;
  }
  if (options.encoding != 1) {
    // Strict UTF-8 survives the trip through UTF-16 unchanged, so valid bytes are written as they
    // are: the same output and messages as Base64DecodeText without two copies of a large file.
    text::HeapBuf bytes;
    if (!Base64Decode(input.Bytes(), input.Length(), bytes, message.Buf())) {
      return Fail(options, message, 1);
    }
    // bytes has its own block, so the Base64 source can go before the output is written: for 3 MiB
    // of decoded text that frees 4 MiB.
    input.Reset();
    // Checked in full before the first write, so invalid text produces the error alone and no
    // partial result.
    if (!text::IsValidUtf8(bytes.AsBytes())) {
      frontend::ReportError(options, u"输入不是合法的 UTF-8 文本");
      return 1;
    }
    if (options.jsonOutput) {
      frontend::WriteRaw("{\"ok\":true,\"tool\":\"b64\",\"op\":\"decode\",\"encoding\":\"utf-8\",\"result\":");
      frontend::WriteJsonBytes(bytes.AsBytes());
      frontend::WriteRaw("}\r\n");
    } else {
      frontend::WriteRaw(bytes.Data(), bytes.Length());
      frontend::WriteRaw("\r\n");
    }
    return 0;
  }
  text::HeapBuf result;
  // Only encoding 1 gets here. GBK bytes are not what the output functions are given, so the text
  // goes through UTF-16, and WriteDecoded names it gbk.
  if (!Base64DecodeText(input.Bytes(), input.Length(), options.encoding, result, message.Buf())) {
    return Fail(options, message, 1);
  }
  input.Reset();
  WriteDecoded(options, result.AsWide());
  return 0;
}

}  // namespace

// Answers 0 on success, 1 when the text or its Base64 cannot be converted, 2 when no input was
// given and 3 when a file operation fails. Malformed Base64 in a file gives 3 when decoded
// straight to an output file, but 1 when the result is printed.
int RunB64Command(const CliOptions& options) {
  return options.decode ? Decode(options) : Encode(options);
}

}  // namespace tools

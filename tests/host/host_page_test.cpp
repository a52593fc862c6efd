// Page assembly, the texts shown without the web folder, and the web folder itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/names.h"
#include "host/core/page.h"
#include "host/core/web_folder.h"
#include "text/utf8.h"

namespace WebView2ToolHost {
namespace {

// Rows with a null cliName take the command-line name from the page's tool-cli meta element; a
// non-null one, even empty, replaces what the page says. Pelto is the fallback title, used when
// the title element is missing or empty.
TEST(AssemblePage, IconTitleAndCliName) {
  // The length is passed because the bytes hold NULs, and a plain C string would end at the first
  // one. The six bytes 00 00 01 00 61 62 encode as AAAB and AGFi, the tail of the url below.
  const std::string iconBytes("\0\0\1\0ab", 6);  // bytes as an icon file starts
  const std::u16string url = u"data:image/x-icon;base64,AAABAGFi";
  struct Row {
    const char* name;
    std::string page;
    std::string icon;
    // Null means not configured, so the page is searched; u"" is a configured empty name and must
    // stay empty.
    const char16_t* cliName;
    std::u16string html, title, cli;
  };
  // The last two meta rows pin how content is looked up: the search starts after name="tool-cli"
  // and is not confined to that element. With content placed first, nothing is found in the
  // element itself, and the content of a following meta is taken if there is one.
  const Row rows[] = {
      {"two placeholders", "<title>T</title><img src=\"{{APP_ICON}}\"><link href=\"{{APP_ICON}}\">",
       iconBytes, nullptr,
       u"<title>T</title><img src=\"" + url + u"\"><link href=\"" + url + u"\">", u"T", u""},
      {"no icon removes them", "a{{APP_ICON}}b{{APP_ICON}}", "", nullptr, u"ab", u"Pelto", u""},
      {"no title element", "<head></head>", "", nullptr, u"<head></head>", u"Pelto", u""},
      {"empty title", "<title></title>", "", nullptr, u"<title></title>", u"Pelto", u""},
      {"title untrimmed, case-sensitive tags", "<TITLE>x</TITLE><title> a &amp; b </title>", "",
       nullptr, u"<TITLE>x</TITLE><title> a &amp; b </title>", u" a &amp; b ", u""},
      {"byte-order mark dropped", "\xEF\xBB\xBF<title>\xE4\xB8\xAD</title>", "", nullptr,
       u"<title>\u4e2d</title>", u"\u4e2d", u""},
      {"meta", "<meta name=\"tool-cli\" content=\"Quenlar.exe\">", "", nullptr,
       u"<meta name=\"tool-cli\" content=\"Quenlar.exe\">", u"Pelto", u"Quenlar.exe"},
      {"configured name wins, empty kept", "<meta name=\"tool-cli\" content=\"Quenlar.exe\">", "",
       u"", u"<meta name=\"tool-cli\" content=\"Quenlar.exe\">", u"Pelto", u""},
      {"content before name", "<meta content=\"x\" name=\"tool-cli\">", "", nullptr,
       u"<meta content=\"x\" name=\"tool-cli\">", u"Pelto", u""},
      {"content before name, later content found",
       "<meta content=\"x\" name=\"tool-cli\"><meta name=\"a\" content=\"later\">", "", nullptr,
       u"<meta content=\"x\" name=\"tool-cli\"><meta name=\"a\" content=\"later\">", u"Pelto",
       u"later"},
      {"empty page", "", iconBytes, nullptr, u"", u"Pelto", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AssembledPage page = AssemblePage(row.page, row.icon, u"Pelto", row.cliName);
    EXPECT_EQ(page.html, row.html);
    EXPECT_EQ(page.title, row.title);
    EXPECT_EQ(page.cliName, row.cli);
  }
}

TEST(AssemblePage, ReplacementNeverRescansInsertedText) {
  // The replacement contains the pattern, so a search that resumed inside the inserted text would
  // match again and never finish.
  EXPECT_EQ(ReplaceAll(u"{{A}}{{A}}", u"{{A}}", u"{{A}}x"), u"{{A}}x{{A}}x");
  // Removing the inner {{A}} joins the outer braces into {{}}. The search goes on behind the
  // removed part and does not look back at the join.
  EXPECT_EQ(ReplaceAll(u"{{{{A}}}}", u"{{A}}", u""), u"{{}}");
}

TEST(Base64, EncodesAllTails) {
  // Inputs of 0, 1, 2 and 3 bytes cover the empty case and the endings with two, one and no
  // padding signs.
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  // Bytes above 0x7F must be widened as unsigned, or sign extension would spoil the neighbouring
  // bits. FF FE 00 splits into the 6-bit values 63, 63, 56 and 0, which gives //4A.
  EXPECT_EQ(Base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(PageTexts, InlineStyleMissingPageAndScripts) {
  // The style goes in front of the first </head>; the second one, in the body, stays as it is.
  EXPECT_EQ(InlineStyleSheet(u"<head><title>x</title></head><body></head>", "b{}"),
            u"<head><title>x</title><style id=\"__inlineAppCss\">b{}</style></head><body></head>");
  // Without a </head> the style is put at the very start. The style sheet comes in as UTF-8 bytes
  // and must be decoded: E4 B8 AD becomes the single character U+4E2D.
  EXPECT_EQ(InlineStyleSheet(u"<body>x</body>", "\xE4\xB8\xAD"),
            u"<style id=\"__inlineAppCss\">\u4e2d</style><body>x</body>");
  // The colour is a number with red in its lowest byte, so 0x181514 must be turned round to the
  // CSS order #141518.
  EXPECT_EQ(MissingPageHtml(0x181514),
            u"<body style='background:#141518;color:#eee;font:14px sans-serif;display:flex;"
            u"align-items:center;justify-content:center'><工具>.html 资源缺失（RCDATA 100）</body>");
  EXPECT_EQ(LaunchScript(u"Quenlar.exe", u"a \"b\"\n", "/*b*/"),
            u"window.__toolExeName=\"Quenlar.exe\";window.__toolLaunchArgs=\"a \\\"b\\\"\\u000a\";"
            u"/*b*/");
}

TEST(DerivedNames, ToolNameAndFriends) {
  struct Row {
    const char16_t* file;
    const char16_t* tool;
  };
  // Only the part from the last dot on is dropped, so my.tool.exe keeps my.tool. A dot at the very
  // start does not count as an extension: .exe stays whole, while in .. the second dot goes and
  // the first remains. An empty file name gives the fixed name.
  const Row rows[] = {{u"Quenlar.exe", u"Quenlar"}, {u"my.tool.exe", u"my.tool"},
                      {u"tool", u"tool"},           {u".exe", u".exe"},
                      {u"", u"WebView2Tool"},       {u"a.", u"a"},
                      {u"..", u"."}};
  for (const Row& row : rows) EXPECT_EQ(ToolNameFromFileName(row.file), row.tool);
  EXPECT_FALSE(ToolName().empty());  // the test binary's own name

  // The same config is changed step by step from here on, so the order of the checks matters.
  HostConfig c;
  EXPECT_EQ(WindowClassName(c, u"Quenlar"), u"Tessaly.WebView2ToolHost");
  // With singleInstance set, the tool's name is appended to the class name, so two different tools
  // do not share one class. The class configured here equals the default seen above and still gets
  // the suffix.
  c.singleInstance = true;
  c.windowClass = u"Tessaly.WebView2ToolHost";
  EXPECT_EQ(WindowClassName(c, u"Quenlar"), u"Tessaly.WebView2ToolHost.Quenlar");
  EXPECT_EQ(SplashClassName(WindowClassName(c, u"Quenlar")),
            u"Tessaly.WebView2ToolHost.Quenlar.Splash");
  EXPECT_EQ(SingleInstanceName(u"Quenlar"), u"Corvela.Single.Quenlar");
  EXPECT_EQ(PrefsFileRelative(u"Quenlar"), "Halvorn/Quenlar.ini");
  EXPECT_EQ(DataFolderName(c, u"Quenlar"), u"Corvela\\Quenlar");
  EXPECT_EQ(NativeRelativePath(DataFolderName(c, u"Quenlar")), "Corvela/Quenlar");
  // A configured data folder is used as given, without the tool's name; the derived one above
  // applies only while this field is empty.
  c.dataFolder = u"Own\\Data";
  EXPECT_EQ(DataFolderName(c, u"Quenlar"), u"Own\\Data");
}

// Reads in binary so that bytes compare exactly. A missing file gives an empty string, not an
// error, so a comparison with non-empty text also fails when the file is absent.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WebFolder, WritesOnlyWhenChangedAndFallsBack) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder; the
  // removal below clears what an earlier run with the same id may have left.
  fs::path root = fs::temp_directory_path() / ("quenlar-web-" + std::to_string(getpid()));
  fs::remove_all(root);
  std::string folder = WriteWebFolder(root.string(), "Tool", "<p>", "js", "css");
  ASSERT_EQ(folder, (root / "Tool" / "web").string());
  EXPECT_EQ(Slurp(root / "Tool/web/index.html"), "<p>");
  EXPECT_EQ(Slurp(root / "Tool/web/app.js"), "js");
  EXPECT_EQ(Slurp(root / "Tool/web/app.css"), "css");

  // An unchanged file keeps its timestamp; a changed one is rewritten.
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Setting the times an hour back makes a rewrite show up even where the file clock is coarse.
  for (const char* f : {"index.html", "app.js", "app.css"}) fs::last_write_time(root / "Tool/web" / f, old);
  // Only the script differs from the first call, so it alone may get a new timestamp.
  WriteWebFolder(root.string(), "Tool", "<p>", "js2", "css");
  EXPECT_EQ(fs::last_write_time(root / "Tool/web/index.html"), old);
  EXPECT_EQ(fs::last_write_time(root / "Tool/web/app.css"), old);
  EXPECT_NE(fs::last_write_time(root / "Tool/web/app.js"), old);
  EXPECT_EQ(Slurp(root / "Tool/web/app.js"), "js2");
  // Same length, different bytes.
  EXPECT_TRUE(WriteFileIfChanged((root / "Tool/web/app.js").string(), "js3"));
  EXPECT_EQ(Slurp(root / "Tool/web/app.js"), "js3");

  // Any of the three a folder, so it cannot be written: the page is shown from memory.
  for (const char* f : {"index.html", "app.js", "app.css"}) {
    // From the second round on, the file removed at the end of the previous round is absent until
    // WriteWebFolder makes it again. fs::remove accepts a path that does not exist, and it can
    // delete the folder made here because that folder is empty.
    fs::remove(root / "Tool/web" / f);
    fs::create_directory(root / "Tool/web" / f);
    EXPECT_EQ(WriteWebFolder(root.string(), "Tool", "<p>", "js", "css"), "") << f;
    fs::remove(root / "Tool/web" / f);
  }
  // Without a root there is nowhere to write, which gives the same empty result as a failed write.
  EXPECT_EQ(WriteWebFolder("", "Tool", "<p>", "js", "css"), "");

  // User-data folder: the data root when writable, else the temporary root.
  EXPECT_EQ(ResolveUserDataFolder(root.string(), "/tmp", "Corvela/Tool"),
            (root / "Corvela/Tool").string());
  EXPECT_TRUE(fs::is_directory(root / "Corvela/Tool"));
  EXPECT_FALSE(fs::exists(root / "Corvela/Tool/~w.tmp"));
  // A data root below a plain file cannot hold folders.
  std::ofstream(root / "plain") << "x";
  // A path below a plain file fails for root too, whereas a folder with its write permission taken
  // away would still be writable when the tests run as root.
  EXPECT_EQ(ResolveUserDataFolder((root / "plain").string(), (root / "tmp").string(), "C/T"),
            (root / "tmp/C/T").string());
  EXPECT_TRUE(fs::is_directory(root / "tmp/C/T"));
  fs::remove_all(root);
}

TEST(WebFolder, AFileThatIsALinkKeepsTheFolderUnusedAndUntouched) {
  // As dotfile managers leave them: each of the three files, in turn, a link to a file outside.
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("quenlar-web-links-" + std::to_string(getpid()));
  for (const char* f : {"index.html", "app.js", "app.css"}) {
    SCOPED_TRACE(f);
    fs::remove_all(root);
    // The first call lays down three regular files, so the one link made below is the only thing
    // that can cause the refusal.
    ASSERT_FALSE(WriteWebFolder(root.string(), "Tool", "<p>", "js", "css").empty());
    fs::create_directories(root / "dotfiles");
    std::ofstream(root / "dotfiles" / f) << "old";
    fs::remove(root / "Tool/web" / f);
    // The target holds "old", which differs from what is to be written, so the unchanged-file
    // shortcut cannot apply and a write through the link would be seen.
    fs::create_symlink(root / "dotfiles" / f, root / "Tool/web" / f);
    EXPECT_EQ(WriteWebFolder(root.string(), "Tool", "<p>", "js", "css"), "");
    // Both the link and its target are checked: replacing the link by a regular file would leave
    // the target intact, and writing through it would leave the link intact.
    EXPECT_TRUE(fs::is_symlink(root / "Tool/web" / f));
    EXPECT_EQ(Slurp(root / "dotfiles" / f), "old");
  }
  fs::remove_all(root);
}

TEST(WebFolder, TheTemporaryFallbackIsPrivateOrNotUsed) {
  // The data root cannot be written (it lies below a plain file): the web view's data goes to the
  // temporary root only into folders of this user's alone, never into one another user made or
  // anyone may write, which would hand the page's local storage to them.
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("quenlar-private-" + std::to_string(getpid()));
  fs::path tmp = root / "tmp";
  const std::string unwritable = (root / "plain").string();
  struct Row {
    const char* name;
    // The steps capture tmp and root by reference and run only after the loop has emptied the
    // tree. They set permissions with replace, so the umask of the test run has no influence.
    std::function<void()> arrange;
    // Only root can give a folder away, so the last row falls back to opening it to everyone when
    // chown is not possible; the folder must be refused either way.
    bool used;
  } rows[] = {
      {"made afresh", [] {}, true},
      {"already private", [&] { fs::create_directories(tmp / "C/T"); fs::permissions(tmp / "C/T", fs::perms::owner_all, fs::perm_options::replace); }, true},
      {"open to all", [&] { fs::create_directories(tmp / "C/T"); fs::permissions(tmp / "C/T", fs::perms::all, fs::perm_options::replace); }, false},
      {"readable by the group", [&] { fs::create_directories(tmp / "C/T"); fs::permissions(tmp / "C/T", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace); }, false},
      {"in a folder anyone may write", [&] { fs::create_directories(tmp / "C"); fs::permissions(tmp / "C", fs::perms::all, fs::perm_options::replace); }, false},
      {"a link to a private folder", [&] { fs::create_directories(tmp / "C"); fs::create_directories(root / "elsewhere"); fs::permissions(root / "elsewhere", fs::perms::owner_all, fs::perm_options::replace); fs::create_directory_symlink(root / "elsewhere", tmp / "C/T"); }, false},
      {"owned by another user", [&] { fs::create_directories(tmp / "C/T"); fs::permissions(tmp / "C/T", fs::perms::owner_all, fs::perm_options::replace); if (geteuid() != 0 || chown((tmp / "C/T").c_str(), 65534, 65534) != 0) fs::permissions(tmp / "C/T", fs::perms::all, fs::perm_options::replace); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root);
    // The temporary root and the plain file are made again for each row, since the removal above
    // took them too; without the plain file the data root could be created and the fallback would
    // not be reached.
    fs::create_directories(tmp);
    std::ofstream(root / "plain") << "x";
    row.arrange();
    std::string folder = ResolveUserDataFolder(unwritable, tmp.string(), "C/T");
    if (!row.used) {
      EXPECT_EQ(folder, "");
      continue;
    }
    EXPECT_EQ(folder, (tmp / "C/T").string());
    struct stat st{};
    // lstat does not follow a link, so the checks below apply to the path itself and not to
    // something it points to.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask strips the file type bits, leaving the permissions, which must be exactly the
    // owner's whether the folder was made now or found.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
  }
  fs::remove_all(root);
}

TEST(WebFolder, AFileNotWrittenWholeIsNeverServed) {
  // A write that stops part-way (here the file-size limit, as a full disk would) leaves every
  // file either as it was or whole and new, and the page is then shown from memory.
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("quenlar-web-partial-" + std::to_string(getpid()));
  // At 5000 bytes this is over the 1000-byte limit set in the child, while the other contents are
  // far below it, so one file per row fails.
  const std::string big(5000, 'b');
  struct Row {
    const char* name;
    std::string page, js, css;
  } rows[] = {
      {"page too large", big, "js2", "css2"},
      {"script too large", "<p2>", big, "css2"},
      {"style sheet too large", "<p2>", "js2", big},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root);
    ASSERT_FALSE(WriteWebFolder(root.string(), "Tool", "<p1>", "js1", "css1").empty());
    // The limit is set in a child because a lowered hard limit cannot be raised again by an
    // ordinary process and would hamper the tests that follow.
    pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
      rlimit limit{1000, 1000};
      setrlimit(RLIMIT_FSIZE, &limit);
      // _exit skips the exit handlers and buffered output copied from the parent, which would
      // otherwise run or be printed twice. Code 0 means that WriteWebFolder refused the folder.
      _exit(WriteWebFolder(root.string(), "Tool", row.page, row.js, row.css).empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the folder was served";
    struct {
      const char* file;
      std::string before, after;
    } files[] = {{"index.html", "<p1>", row.page}, {"app.js", "js1", row.js},
                 {"app.css", "css1", row.css}};
    // Files written before the failure may already be new, so old and new are both accepted per
    // file; a cut-off file, such as 1000 bytes of the large text, matches neither.
    for (const auto& f : files) {
      std::string now = Slurp(root / "Tool/web" / f.file);
      EXPECT_TRUE(now == f.before || now == f.after) << f.file << " holds " << now.size();
    }
    // No temporary is left beside them.
    auto entries = fs::directory_iterator(root / "Tool/web");
    EXPECT_EQ(std::distance(entries, fs::directory_iterator()), 3);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace WebView2ToolHost

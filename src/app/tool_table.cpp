/*
 * Connects the two front ends to the tools: a switch picks the runner for a parsed command line, a
 * name table the handler for a page request. A tool reachable from both sides needs a case in the
 * one and a row in the other.
 */
#include "app/tool_table.h"

#include "app/page_service.h"
#include "tools/base64.h"
#include "tools/json.h"
#include "tools/lines.h"
#include "tools/naming.h"
#include "tools/random.h"
#include "tools/timestamp.h"
#include "tools/url.h"

namespace app {

using frontend::Command;

int RunToolCommand(const frontend::CliOptions& options) {
  switch (options.command) {
    case Command::B64: return tools::RunB64Command(options);
    case Command::Url: return tools::RunUrlCommand(options);
    case Command::Ts: return tools::RunTsCommand(options);
    case Command::Json: return tools::RunJsonCommand(options);
    case Command::Uuid: return tools::RunUuidCommand(options);
    case Command::Rand: return tools::RunRandCommand(options);
    case Command::Name: return tools::RunNameCommand(options);
    case Command::Lines: return tools::RunLinesCommand(options);
    default:
      // Help has no case above, so it ends here with 0 and no tool run.
      return 0;
  }
}

// Names are compared in this order, ignoring letter case.
const PageCommandEntry kPageCommands[] = {
    {u"b64", tools::PageB64},
    {u"b64detect", tools::PageB64Detect},
    {u"b64open", tools::PageB64Open},
    {u"b64save", tools::PageB64Save},
    {u"url", tools::PageUrl},
    {u"ts", tools::PageTs},
    {u"json", tools::PageJson},
    {u"read", PageRead},
    {u"write", PageWrite},
    {u"uuid", tools::PageUuid},
    {u"rand", tools::PageRand},
    {u"name", tools::PageName},
    {u"lines", tools::PageLines},
};
// Taken from the array so that a new row is counted by itself; users of the header see no array
// bound and cannot compute it.
const size_t kPageCommandCount = sizeof(kPageCommands) / sizeof(kPageCommands[0]);

}  // namespace app

#include "app/tool_table.h"

#include "app/page_service.h"
#include "tools/naming.h"
#include "tools/random.h"

namespace app {

using frontend::Command;

int RunToolCommand(const frontend::CliOptions& options) {
  switch (options.command) {
    case Command::Uuid: return tools::RunUuidCommand(options);
    case Command::Rand: return tools::RunRandCommand(options);
    case Command::Name: return tools::RunNameCommand(options);
    default:
      return 0;
  }
}

// Names are compared in this order, ignoring letter case.
const PageCommandEntry kPageCommands[] = {
    {u"read", PageRead},
    {u"write", PageWrite},
    {u"uuid", tools::PageUuid},
    {u"rand", tools::PageRand},
    {u"name", tools::PageName},
};
const size_t kPageCommandCount = sizeof(kPageCommands) / sizeof(kPageCommands[0]);

}  // namespace app

#include "app/tool_table.h"

#include "app/page_service.h"

namespace app {

using frontend::Command;

int RunToolCommand(const frontend::CliOptions& options) {
  switch (options.command) {
    default:
      return 0;
  }
}

// Names are compared in this order, ignoring letter case.
const PageCommandEntry kPageCommands[] = {
    {u"read", PageRead},
    {u"write", PageWrite},
};
const size_t kPageCommandCount = sizeof(kPageCommands) / sizeof(kPageCommands[0]);

}  // namespace app

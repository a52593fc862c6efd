// The window program: started by the executable for a window run, after the single-instance
// gate, with the tool name, the gate's socket and lock and the launch text in pieces. It builds the
// same configuration as the executable and runs the GTK window. It is a module that the
// program's first stage loads once WebKitGTK is known to be there.
#include "app/window_run.h"

extern "C" __attribute__((visibility("default"))) int QuenlarWindowMain(int argc, char** argv) {
  return app::RunWindowFromArguments(argc, argv);
}

// The fatal-error path: the only place that writes an error line. Reads the
// two streams of the model to decide what can still be written.
#include <cstdio>   // fprintf to stderr
#include <cstdlib>  // exit

#include "driver/driver.h"
#include "model/model.h"
#include "output/output.h"

namespace {
FatalExitHandler fatalExit = std::exit;
}

void setFatalExitHandler(FatalExitHandler handler) {
    fatalExit = handler ? handler : std::exit;
}

void fatalError(Model& m, const char* message) {
    std::fprintf(stderr, "#Error:%s\n", message);
    if (m.psFile) writeMessage(m, message);
    m.errorFlag = 1;
    if (m.logFile) writeResults(m);
    fatalExit(1);
    std::abort();  // a handler that returns breaks the contract
}

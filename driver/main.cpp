// Program entry: makes the one model of the run and hands it to the driver.
// Command-line arguments are ignored.
#include <memory>  // unique_ptr: the model is too large for the stack

#include "driver/driver.h"
#include "model/model.h"

int main() {
    auto model = std::make_unique<Model>();
    return runOvira(*model);
}

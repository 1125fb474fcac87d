// The program's start-up procedure.
#pragma once

#include "ui/Toolkit.h"

namespace app {

// Shows the update window modally and returns once it has gone; the program then ends.
// Nothing here reports a failure: a failing step is skipped.
void Main(ui::Toolkit& toolkit);

}  // namespace app

// The program's own icon, at 16 x 16 and 32 x 32, for its windows.
#pragma once

#include <QIcon>

namespace app {

QIcon ProductIcon();

}  // namespace app

// Update window handlers that note each button's click, for tests that press the window's
// buttons in every way a user can.
#pragma once

#include <string>

#include "tests/support/NoEvents.h"

namespace testing_support {

class CountingEvents final : public NoEvents {
  public:
    void cmdOK_Click() override { clicks += "OK "; }
    void cmdCancel_Click() override { clicks += "Annulla "; }
    void cmdProfilo_Click() override { clicks += "Profilo "; }
    std::string clicks;
};

}  // namespace testing_support

// Window handlers that do nothing, for tests and benchmarks that drive the update window's
// controls themselves.
#pragma once

#include "ui/Toolkit.h"

namespace testing_support {

class NoEvents : public ui::UpdateWindowEvents {
  public:
    void Form_Load() override {}
    void Form_QueryUnload(bool&, std::int16_t) override {}
    void cmdOK_Click() override {}
    void cmdCancel_Click() override {}
    void cmdProfilo_Click() override {}
};

}  // namespace testing_support

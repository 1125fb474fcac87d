// The replacement of the nomenclature codes behind the update window's "OK" button.
#pragma once

#include "ui/Toolkit.h"
#include "update/Connections.h"

namespace update {

// The window state the replacement works on: its controls, its busy flag and its connections.
struct ReplacementWindow {
    ui::UpdateWindow& form;
    bool& bInAggiornamento;
    Connections& connections;
};

// Confirms with the user, checks the destination's release, deletes the destination's codes and
// inserts every source code while showing progress, then reports the outcome. True only when
// the replacement ran to its end. The deletion and the insertions form one transaction of the
// destination, so after any failure the destination holds exactly the codes it held before.
bool CopiaTaric(ui::Toolkit& toolkit, const ReplacementWindow& window);

}  // namespace update

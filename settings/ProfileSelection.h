// Making a named installation profile the current one.
#pragma once

#include <string>

#include "ui/Toolkit.h"

namespace settings {

// Loads the profile's settings, refuses a profile without an installation, asks before it
// accepts a client installation, and on success records the name in ProfiloCorrente and shows
// it in the frame's caption. A failed selection puts the previous settings back (except after
// an error of its own, which it reports). The empty name is refused without a word.
bool SelezionaProfilo(ui::Toolkit& toolkit, ui::CaptionControl& frame1, const std::string& profilo);

}  // namespace settings

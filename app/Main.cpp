#include "app/Main.h"

#include "app/fmAgtr.h"

namespace app {

void Main(ui::Toolkit& toolkit) {
    // 10: from here on a step that fails is skipped silently.
    // 20: show the window modally. When Form_Load has already unloaded it, showing it fails
    // (the object is unloaded) and that failure is skipped like any other.
    try {
        fmAgtr form(toolkit);
        form.Show();
    } catch (...) {
    }
}

}  // namespace app

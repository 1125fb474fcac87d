// One run of the whole program as a person makes it: the real window offscreen on the
// installation the registry names, "OK" pressed, "Sì" answered to the confirmation and "OK" to
// the box that follows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/fmAgtr.h"
#include "platform/qt/QtToolkit.h"
#include "tests/support/ScriptedToolkit.h"

namespace testing_support {

struct WindowRun {
    std::string box;      // the last box's text; empty when none came
    std::string caption;  // the status the run left behind its last box
};

// The run with `program` as the program's folder (where Taric.mdb lies).
inline WindowRun PressOkAndConfirm(const std::filesystem::path& program) {
    ScriptedToolkit toolkit(std::make_unique<qtui::QtToolkit>());
    toolkit.SetAppPath(program.string());
    app::fmAgtr form(toolkit);
    form.Window().ShowModeless();
    EXPECT_TRUE(toolkit.Boxes().empty());
    toolkit.AnswerMessage(ui::vbYes).AnswerMessage(ui::vbOK);
    form.cmdOK_Click();
    EXPECT_TRUE(form.Window().cmdOK().Enabled());
    return {toolkit.Boxes().empty() ? "" : toolkit.Boxes().back().text,
            form.Window().lbProgr().Caption()};
}

}  // namespace testing_support

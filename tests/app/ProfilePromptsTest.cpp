// The profile prompts of the update window: the default profile at start-up, the prompt while a
// selection fails, and "Cambia profilo". Real hive files, real widgets offscreen, the scripted
// toolkit answering the boxes.
#include <gtest/gtest.h>

#include "app/Main.h"
#include "app/fmAgtr.h"
#include "platform/qt/QtToolkit.h"
#include "platform/runtime/Error.h"
#include "settings/InstallationSettings.h"
#include "tests/support/HiveWriter.h"
#include "tests/support/ScriptedToolkit.h"

namespace {

using testing_support::BoxRecord;
using testing_support::ScriptedToolkit;

const std::string kPrompt = "Inserire il nome del profilo in cui è intallato Quarvelo:";
const std::string kUserStore = "Software\\VB and VBA Program Settings\\QUARVELO\\";

std::string NoInstallation(const std::string& profile) {
    return "Nessuna installazione di Quarvelo rilevata nel profilo "
           "'HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quarvelo\\" +
           profile + "'.";
}

class ProfilePromptsTest : public ::testing::Test {
  protected:
    void SetUp() override { settings::VarGlobali = {}; }
    void TearDown() override { settings::VarGlobali = {}; }

    void ServerProfile(const std::string& name) {
        prefix_.User(kUserStore + name).String("PrcSubDataType", "(Nessuno)").String("Server", "S");
        prefix_.Write();
    }
    // The texts of the boxes shown, in order; prompts checked to be the profile prompt.
    std::vector<std::string> Shown() const {
        std::vector<std::string> shown;
        for (const BoxRecord& box : toolkit_.Boxes()) {
            if (box.kind == BoxRecord::Kind::Input) {
                EXPECT_EQ(box.text, kPrompt);
                EXPECT_EQ(box.title, "Messaggio di Quarvelo NET");
                EXPECT_EQ(box.defaultText, "Quarvelo");
                shown.push_back("prompt");
            } else {
                shown.push_back(box.text);
            }
        }
        return shown;
    }
    std::string FrameCaption() { return form_.Window().Frame1().Caption(); }

    testing_support::TemporaryPrefix prefix_;
    ScriptedToolkit toolkit_{std::make_unique<qtui::QtToolkit>()};
    app::fmAgtr form_{toolkit_};
};

TEST_F(ProfilePromptsTest, TheDefaultProfileIsSelectedWithoutAPrompt) {
    ServerProfile("Quarvelo");
    form_.Window().ShowModeless();
    EXPECT_TRUE(toolkit_.Boxes().empty());
    EXPECT_TRUE(form_.Window().Loaded());
    EXPECT_EQ(settings::VarGlobali.ProfiloCorrente, "Quarvelo");
    EXPECT_EQ(FrameCaption(), "Aggiornamento installazione profilo: QUARVELO");
}

TEST_F(ProfilePromptsTest, AFailedNameBringsThePromptBackWithTheDefaultText) {
    ServerProfile("Sede");
    toolkit_.AnswerMessage().AnswerInput("ignoto").AnswerMessage().AnswerInput("Sede");
    form_.Window().ShowModeless();
    EXPECT_EQ(Shown(), (std::vector<std::string>{NoInstallation("Quarvelo"), "prompt",
                                                 NoInstallation("ignoto"), "prompt"}));
    EXPECT_TRUE(form_.Window().Loaded());
    EXPECT_EQ(settings::VarGlobali.ProfiloCorrente, "Sede");
    EXPECT_EQ(FrameCaption(), "Aggiornamento installazione profilo: SEDE");
}

TEST_F(ProfilePromptsTest, ACancelAtStartUpEndsTheProgramWithoutAnotherMessage) {
    prefix_.Write();
    toolkit_.AnswerMessage().AnswerInput("");
    // The window unloads itself while it loads, so there is nothing left to show.
    EXPECT_THROW(form_.Window().ShowModeless(), runtime::Error);
    EXPECT_EQ(Shown(), (std::vector<std::string>{NoInstallation("Quarvelo"), "prompt"}));
    EXPECT_FALSE(form_.Window().Loaded());
}

TEST_F(ProfilePromptsTest, AnErrorInTheLoadIsReportedAndClosesTheWindow) {
    prefix_.Write();
    toolkit_.AnswerMessage()
        .FailInput(runtime::Error(-2147467259, "Errore del toolkit"))
        .AnswerMessage();
    EXPECT_THROW(form_.Window().ShowModeless(), runtime::Error);
    ASSERT_EQ(toolkit_.Boxes().size(), 3u);
    EXPECT_EQ(toolkit_.Boxes()[2].text,
              "Routine fmAgtr:Form_Load, linea 60, errore -2147467259, descrizione: Errore del "
              "toolkit");
    EXPECT_EQ(toolkit_.Boxes()[2].style, ui::kStyleStop);
    EXPECT_FALSE(form_.Window().Loaded());
}

TEST_F(ProfilePromptsTest, AnErrorInCambiaProfiloIsReportedAndTheWindowStays) {
    ServerProfile("Quarvelo");
    form_.Window().ShowModeless();
    toolkit_.FailInput(runtime::Error(7, "Memoria esaurita")).AnswerMessage();
    form_.cmdProfilo_Click();
    ASSERT_EQ(toolkit_.Boxes().size(), 2u);
    EXPECT_EQ(toolkit_.Boxes()[1].text,
              "Routine fmAgtr:cmdProfilo_Click, linea 50, errore 7, descrizione: Memoria esaurita");
    EXPECT_TRUE(form_.Window().Loaded());
    EXPECT_EQ(settings::VarGlobali.ProfiloCorrente, "Quarvelo");
}

TEST(ProfilePromptsMain, MainEndsQuietlyWhenNoProfileIsGiven) {
    testing_support::TemporaryPrefix prefix;
    prefix.Write();
    ScriptedToolkit toolkit(std::make_unique<qtui::QtToolkit>());
    toolkit.AnswerMessage().AnswerInput("");
    app::Main(toolkit);  // returns: the window was unloaded while it loaded
    ASSERT_EQ(toolkit.Boxes().size(), 2u);
    EXPECT_EQ(toolkit.Boxes()[1].kind, BoxRecord::Kind::Input);
}

TEST_F(ProfilePromptsTest, CambiaProfiloAsksUntilASelectionSucceedsOrTheUserGivesUp) {
    ServerProfile("Quarvelo");
    ServerProfile("Sede");
    form_.Window().ShowModeless();

    // An empty answer changes nothing.
    toolkit_.AnswerInput("");
    form_.cmdProfilo_Click();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"prompt"}));
    EXPECT_EQ(settings::VarGlobali.ProfiloCorrente, "Quarvelo");
    EXPECT_EQ(FrameCaption(), "Aggiornamento installazione profilo: QUARVELO");

    // A failing name asks again; blanks are a name like any other.
    toolkit_.ClearRecords();
    toolkit_.AnswerInput(" ").AnswerMessage().AnswerInput("Sede");
    form_.cmdProfilo_Click();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"prompt", NoInstallation(" "), "prompt"}));
    EXPECT_EQ(settings::VarGlobali.ProfiloCorrente, "Sede");
    EXPECT_EQ(FrameCaption(), "Aggiornamento installazione profilo: SEDE");

    // Giving up after a failure keeps the profile selected before.
    toolkit_.ClearRecords();
    toolkit_.AnswerInput("ignoto").AnswerMessage().AnswerInput("");
    form_.cmdProfilo_Click();
    EXPECT_EQ(settings::VarGlobali.ProfiloCorrente, "Sede");
    EXPECT_EQ(FrameCaption(), "Aggiornamento installazione profilo: SEDE");
}

}  // namespace

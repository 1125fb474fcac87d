// Selecting a profile, walked through every way out with real hive files, the real window's
// frame offscreen and the scripted toolkit answering the boxes.
#include "settings/ProfileSelection.h"

#include <gtest/gtest.h>

#include "platform/qt/QtToolkit.h"
#include "settings/InstallationSettings.h"
#include "tests/support/HiveWriter.h"
#include "tests/support/NoEvents.h"
#include "tests/support/ScriptedToolkit.h"

namespace {

using settings::InstallationSettings;
using settings::VarGlobali;
using testing_support::BoxRecord;

// The parent keys of the profiles in the two stores; Profile appends the name. The SystemInst flag
// is kept in the machine-wide one.
const char* kMachine = "Software\\ZAF\\QUARVELO";
const char* kUser = "Software\\VB and VBA Program Settings\\QUARVELO";
// The caption of the frame before any selection, which a selection that fails must leave in place.
const char* kStartCaption = "Aggiornamento installazione profilo: QUARVELO";

// What the fields held before a call: a failed selection must leave exactly this.
const InstallationSettings kBefore = {
    "prima-sub", "prima-connect", "prima-provider", "prima-ext", "prima-dir", "S", "Precedente"};

bool SameSettings(const InstallationSettings& a, const InstallationSettings& b) {
    return a.PrcSubDataType == b.PrcSubDataType && a.PrcAdoConnect == b.PrcAdoConnect &&
           a.PrcAdoProvider == b.PrcAdoProvider && a.PrcExt == b.PrcExt && a.PrcDir == b.PrcDir &&
           a.Server == b.Server && a.ProfiloCorrente == b.ProfiloCorrente;
}

class ProfileSelectionTest : public ::testing::Test {
  protected:
    // VarGlobali is global, so each test sets the starting values and clears them afterwards.
    void SetUp() override { VarGlobali = kBefore; }
    void TearDown() override { VarGlobali = {}; }

    // A profile with an installation, in the machine-wide or the per-user store.
    void Profile(bool machineWide, const std::string& name, const std::string& server) {
        // Both branches give a reference to the same type of key writer, so the values below are
        // written once for either store. A server text of "S" or "s" marks a server installation;
        // "N" and an empty text are treated as a client.
        auto& key = machineWide ? prefix_.Machine(std::string(kMachine) + "\\" + name)
                                : prefix_.User(std::string(kUser) + "\\" + name);
        key.String("PrcSubDataType", "(Nessuno)")
            .String("PrcAdoConnect", "Data Source=x;")
            .String("PrcAdoProvider", "SQLite")
            .String("PrcExt", ".sqlite")
            .String("PrcDir", "C:\\Archivi")
            .String("Server", server);
    }
    // "-1" puts the machine-wide store in force and "0" the per-user one. Tests that do not call
    // this work with the per-user store, because the flag is then absent.
    void MachineWide(const std::string& flag = "-1") {
        prefix_.Machine(kMachine).String("SystemInst", flag);
    }

    bool Select(const std::string& name) {
        // The hive files must be written before the call, or the selection would not see the
        // changes made since the last one.
        prefix_.Write();
        return settings::SelezionaProfilo(toolkit_, window_->Frame1(), name);
    }
    // Checks both things a selection changes, the settings and the caption of the frame.
    void ExpectUnchanged() const {
        EXPECT_TRUE(SameSettings(VarGlobali, kBefore));
        EXPECT_EQ(window_->Frame1().Caption(), kStartCaption);
    }

    testing_support::TemporaryPrefix prefix_;
    // The boxes are answered from the script, while the wrapped Qt toolkit is there for the real
    // window.
    testing_support::ScriptedToolkit toolkit_{std::make_unique<qtui::QtToolkit>()};
    testing_support::NoEvents handlers_;
    // Built from toolkit_ and handlers_, so it must stay declared after them. It is then also
    // destroyed before them.
    std::unique_ptr<ui::UpdateWindow> window_ = toolkit_.CreateUpdateWindow(handlers_);
};

TEST_F(ProfileSelectionTest, TheEmptyNameReadsNothingAndShowsNothing) {
    MachineWide("99999999999");  // any read would fail on this flag
    // No answer is scripted: the empty name must be turned away before the settings are loaded,
    // since the load would report the overflow in a box.
    EXPECT_FALSE(Select(""));
    EXPECT_TRUE(toolkit_.Boxes().empty());
    ExpectUnchanged();
}

TEST_F(ProfileSelectionTest, AServerInstallationIsSelectedWithoutAQuestion) {
    MachineWide();
    Profile(true, "Sede", "S");
    Profile(true, "Filiale", "s");
    Profile(true, "perché", "S");
    // The second profile has a lower-case "s" as its server text and still counts as a server
    // installation.
    for (const std::string name : {"Sede", "Filiale", "perché"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Select(name));
        EXPECT_TRUE(toolkit_.Boxes().empty());
        // The current profile keeps the spelling that was passed in, whereas the caption shows it
        // in upper case.
        EXPECT_EQ(VarGlobali.ProfiloCorrente, name);
        EXPECT_EQ(VarGlobali.PrcSubDataType, "(Nessuno)");
        EXPECT_EQ(VarGlobali.PrcDir, "C:\\Archivi");
    }
    // The caption names the last profile selected, and the é has become É.
    EXPECT_EQ(window_->Frame1().Caption(), "Aggiornamento installazione profilo: PERCHÉ");
}

TEST_F(ProfileSelectionTest, AProfileWithoutAnInstallationIsRefusedNamingTheStoreInForce) {
    struct Case {
        bool machineWide;
        std::string name;
        std::string text;
        std::string title;
    };
    // The box must name the key where the profile was looked for, with the name as it was passed
    // in. The titles differ in their last letter, NEt for the machine-wide store and NET for the
    // per-user one, and the comparison is exact.
    const Case cases[] = {
        {true, "ignoto",
         "Nessuna installazione di Quarvelo rilevata nel profilo "
         "'HKEY_LOCAL_MACHINE\\Software\\Zaf\\Quarvelo\\ignoto'.",
         "Messaggio di Quarvelo NEt"},
        {false, "ignoto",
         "Nessuna installazione di Quarvelo rilevata nel profilo "
         "'HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quarvelo\\ignoto'.",
         "Messaggio di Quarvelo NET"},
        // Blanks are a name like any other; a client profile of the other store is not seen.
        {false, "  ",
         "Nessuna installazione di Quarvelo rilevata nel profilo "
         "'HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quarvelo\\  '.",
         "Messaggio di Quarvelo NET"},
        {true, "SoloUtente",
         "Nessuna installazione di Quarvelo rilevata nel profilo "
         "'HKEY_LOCAL_MACHINE\\Software\\Zaf\\Quarvelo\\SoloUtente'.",
         "Messaggio di Quarvelo NEt"},
    };
    // Stored for the user alone, so the last case must not find it while the machine-wide store is
    // in force.
    Profile(false, "SoloUtente", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineWide(c.machineWide ? "-1" : "0");
        // The records of the round before are dropped, so that the count below is that of this
        // round, and one answer is supplied for the one box expected.
        toolkit_.ClearRecords();
        toolkit_.AnswerMessage();
        EXPECT_FALSE(Select(c.name));
        ASSERT_EQ(toolkit_.Boxes().size(), 1u);
        EXPECT_EQ(toolkit_.Boxes()[0].text, c.text);
        EXPECT_EQ(toolkit_.Boxes()[0].title, c.title);
        EXPECT_EQ(toolkit_.Boxes()[0].style, ui::kStyleExclamation);
        // By the time the box appears, the load has already put the defaults into the fields, so
        // the refusal has to restore the earlier values.
        ExpectUnchanged();
    }
}

TEST_F(ProfileSelectionTest, AClientInstallationIsAskedAboutWithNoAsTheDefault) {
    Profile(false, "cliente", "N");
    // The reply is No, which must count as a failed selection and bring back the old values.
    toolkit_.AnswerMessage(ui::vbNo);
    EXPECT_FALSE(Select("cliente"));
    ASSERT_EQ(toolkit_.Boxes().size(), 1u);
    // The question shows the name in upper case, although it was passed in lower case.
    EXPECT_EQ(toolkit_.Boxes()[0].text,
              "L'installazione di Quarvelo, nel profilo 'CLIENTE', su questa macchina risulta "
              "essere di tipo Client e non Server, procedere ugualmente?");
    EXPECT_EQ(toolkit_.Boxes()[0].style, ui::kStyleQuestionDefaultNo);
    EXPECT_EQ(toolkit_.Boxes()[0].title, "Messaggio di Quarvelo NET");
    ExpectUnchanged();

    // The same call with the other reply goes through, which shows that the refusal left nothing
    // behind that blocks a second try.
    toolkit_.AnswerMessage(ui::vbYes);
    EXPECT_TRUE(Select("cliente"));
    EXPECT_EQ(VarGlobali.ProfiloCorrente, "cliente");
    EXPECT_EQ(VarGlobali.Server, "N");
    EXPECT_EQ(window_->Frame1().Caption(), "Aggiornamento installazione profilo: CLIENTE");
}

TEST_F(ProfileSelectionTest, AnEmptyServerIsAClientInstallationToo) {
    Profile(false, "vuoto", "");
    toolkit_.AnswerMessage(ui::vbYes);
    // A missing server text must not pass silently as a server installation: the question has to
    // appear here as well.
    EXPECT_TRUE(Select("vuoto"));
    ASSERT_EQ(toolkit_.Boxes().size(), 1u);
    EXPECT_EQ(toolkit_.Boxes()[0].style, ui::kStyleQuestionDefaultNo);
}

// A failure of the routine's own steps is reported with the step, and nothing is put back: the
// fields hold what was just loaded while ProfiloCorrente still names the profile before.
TEST_F(ProfileSelectionTest, AnErrorInItsOwnStepsIsReportedWithTheStepAndPutsNothingBack) {
    struct Case {
        bool machineWide;
        std::string name;
        // The step number expected in the report, which tells the failing boxes apart.
        int step;
        std::string subDataType;
    };
    Profile(false, "cliente", "N");
    // 230 and 250 are the refusals for the machine-wide and the per-user store, and 360 is the
    // question about a client. An unknown profile has loaded the default "?" by then, while the
    // known one has loaded its own value.
    const Case cases[] = {{true, "ignoto", 230, "?"},
                          {false, "ignoto", 250, "?"},
                          {false, "cliente", 360, "(Nessuno)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The round before leaves loaded values in the fields, so they must be reset here.
        VarGlobali = kBefore;
        MachineWide(c.machineWide ? "-1" : "0");
        toolkit_.ClearRecords();
        // The first box fails with this error and the second, which reports it, is answered. Both
        // are recorded, so the report is element 1.
        toolkit_.FailMessage(runtime::Error(5, "Chiamata di routine o argomento non validi"))
            .AnswerMessage();
        EXPECT_FALSE(Select(c.name));
        ASSERT_EQ(toolkit_.Boxes().size(), 2u);
        EXPECT_EQ(toolkit_.Boxes()[1].text, "Routine fmAgtr:SelezionaProfilo, linea " +
                                                std::to_string(c.step) +
                                                ", errore 5, descrizione: Chiamata di routine o "
                                                "argomento non validi");
        EXPECT_EQ(toolkit_.Boxes()[1].style, ui::kStyleStop);
        EXPECT_EQ(VarGlobali.PrcSubDataType, c.subDataType);
        // The name is set after the box has been answered, so it still belongs to the profile
        // before, next to settings of the new one.
        EXPECT_EQ(VarGlobali.ProfiloCorrente, "Precedente");
        EXPECT_EQ(window_->Frame1().Caption(), kStartCaption);
    }
}

TEST_F(ProfileSelectionTest, SelectingTheCurrentProfileAgainReadsTheStoreAfresh) {
    Profile(false, "Sede", "S");
    ASSERT_TRUE(Select("Sede"));
    // This value exists in memory alone and the new folder below in the store alone. A selection
    // that skipped the load because the name is unchanged would miss both.
    VarGlobali.PrcAdoConnect = "Data Source=rebuilt in memory;";
    prefix_.User(std::string(kUser) + "\\Sede").Remove("PrcDir").String("PrcDir", "D:\\Nuova");
    ASSERT_TRUE(Select("Sede"));
    EXPECT_EQ(VarGlobali.PrcDir, "D:\\Nuova");
    EXPECT_EQ(VarGlobali.PrcAdoConnect, "Data Source=x;");
}

TEST_F(ProfileSelectionTest, AFlagOutOfRangeFailsEverySelectionAtTheFirstRead) {
    // This is 2 to the power of 32. Cut down to 32 bits it would become 0 and quietly choose the
    // per-user store, so it has to be reported as an overflow.
    MachineWide("4294967296");
    Profile(true, "Sede", "S");
    // "Quarvelo" has no profile key here and fails in the same way: the flag is read before the
    // name matters.
    for (const std::string name : {"Sede", "Quarvelo"}) {
        toolkit_.ClearRecords();
        toolkit_.AnswerMessage();
        EXPECT_FALSE(Select(name));
        // The load reports its own failure, and the selection must not add a second box.
        ASSERT_EQ(toolkit_.Boxes().size(), 1u);
        EXPECT_EQ(toolkit_.Boxes()[0].text,
                  "Routine Vendalisco:GetVarGlobali, linea 30, errore 6, descrizione: Overflow");
        EXPECT_EQ(toolkit_.Boxes()[0].style, ui::kStyleStop);
        // Nothing was loaded, so the old values and the old caption must remain in place.
        ExpectUnchanged();
    }
}

}  // namespace

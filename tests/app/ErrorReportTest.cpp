// The error report's text and the way an error finds its guarded routine.
#include "ui/ErrorReport.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>

#include "tests/support/ScriptedToolkit.h"

namespace {

using testing_support::ScriptedToolkit;

// Checks the joined text with the label and step held fixed, so that only the number and the
// description vary between cases.
TEST(ErrorReportText, JoinsLabelStepNumberAndDescription) {
    struct Case {
        std::int32_t number;
        std::string description;
        std::string expected;
    };
    // The rows cover a positive number, negative ones down to the smallest 32-bit value, an empty
    // description, which still leaves the blank after the colon, and an accented letter, which
    // must come through unchanged.
    const Case cases[] = {
        {3265, "Elemento non trovato.",
         "Routine fmAgtr:cmdOK_Click, linea 20, errore 3265, descrizione: Elemento non trovato."},
        {-2147467259, "Errore non specificato",
         "Routine fmAgtr:cmdOK_Click, linea 20, errore -2147467259, descrizione: Errore non "
         "specificato"},
        {INT32_MIN, "x",
         "Routine fmAgtr:cmdOK_Click, linea 20, errore -2147483648, descrizione: x"},
        {5, "", "Routine fmAgtr:cmdOK_Click, linea 20, errore 5, descrizione: "},
        {7, "l'unità è piena",
         "Routine fmAgtr:cmdOK_Click, linea 20, errore 7, descrizione: "
         "l'unità è piena"},
    };
    // The label already ends in "linea ", so step 20 follows it directly as "linea 20".
    for (const Case& c : cases)
        EXPECT_EQ(app::ErrorReportText("Routine fmAgtr:cmdOK_Click, linea ", 20,
                                       {c.number, c.description}),
                  c.expected);
}

// A callee without a handler of its own: its error goes up to the guarded caller.
void ReadSetting() { throw runtime::Error(-2147024894, "Impossibile trovare il file."); }
// A level between that catches nothing: the error unwinds through two calls before it meets the
// test's handler.
void LoadSettings() { ReadSetting(); }

TEST(GuardedRoutine, ReportsANestedErrorWithTheCallersLabelAndStep) {
    ScriptedToolkit toolkit;
    toolkit.AnswerMessage();
    app::GuardedRoutine routine("Routine Vendalisco:GetVarGlobali, linea ");
    try {
        routine.Step(10);
        // The step in force when the error is thrown. Step 50 is not reached, so the report must
        // say 40, neither the earlier 10 nor the later 50.
        routine.Step(40);
        LoadSettings();
        routine.Step(50);
    } catch (...) {
        // Report is not handed the exception, so it has to be called inside the handler, while
        // that exception is still the current one.
        routine.Report(toolkit);
    }
    ASSERT_EQ(toolkit.Boxes().size(), 1u);
    EXPECT_EQ(toolkit.Boxes()[0].text,
              "Routine Vendalisco:GetVarGlobali, linea 40, errore -2147024894, descrizione: "
              "Impossibile trovare il file.");
    EXPECT_EQ(toolkit.Boxes()[0].style, ui::kStyleStop);
    EXPECT_EQ(toolkit.Boxes()[0].title, "Messaggio di Quarvelo NET");
}

// std::bad_alloc carries no error number, so the report must supply both number and text: here 7
// and "Memoria esaurita".
TEST(GuardedRoutine, ReportsALibraryExceptionWithANumberAndText) {
    ScriptedToolkit toolkit;
    toolkit.AnswerMessage();
    app::GuardedRoutine routine("Routine fmAgtr:CopiaTaric, linea ");
    try {
        routine.Step(810);
        throw std::bad_alloc();
    } catch (...) {
        routine.Report(toolkit);
    }
    ASSERT_EQ(toolkit.Boxes().size(), 1u);
    EXPECT_EQ(toolkit.Boxes()[0].text,
              "Routine fmAgtr:CopiaTaric, linea 810, errore 7, descrizione: Memoria esaurita");
}

}  // namespace

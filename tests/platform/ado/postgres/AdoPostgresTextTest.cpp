// The PostgreSQL provider's reading of connection texts and what engine messages may show of
// a connection: no server needed.
#include <gtest/gtest.h>

#include "platform/ado/ConnectionSecrets.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/postgres/PostgresTarget.h"
#include "tests/platform/ado/AdoTestSupport.h"

namespace {

using ado::detail::PostgresTarget;
using adotest::ErrorOf;

// Parses and reads in one step, so an error raised by either one reaches the caller. The empty
// defaults stand for an Open without credentials, leaving user and password to the text alone.
PostgresTarget Read(const std::string& text, const std::string& userId = "",
                    const std::string& password = "") {
    return ado::detail::ReadPostgresTarget(ado::ConnectionString::Parse(text), userId, password);
}

TEST(PostgresTarget, ReadsEveryKeyAndAliasWithoutRegardToCase) {
    struct Case {
        std::string text;
        // An empty string here means that the text gave no such value:
        // "server=srv;port=6000;user=q" expects an empty database and password, not a default.
        struct {
            std::string host, port, database, user, password;
        } expected;
    };
    const Case cases[] = {
        {"Provider=PostgreSQL;Data Source=db.example;Initial Catalog=torvade;User ID=q;"
         "Password=s;;",
         {"db.example", "", "torvade", "q", "s"}},
        {"HOST=10.1.2.3:5433;DATABASE=t;uid=q;pwd=s", {"10.1.2.3", "5433", "t", "q", "s"}},
        {"server=srv;port=6000;user=q", {"srv", "6000", "", "q", ""}},
        {"Data Source=/run/pg sock:5499", {"/run/pg sock", "5499", "", "", ""}},
        {"Data Source=/run/a:b", {"/run/a:b", "", "", "", ""}},
        {"Data Source=[::1]:5432", {"::1", "5432", "", "", ""}},
        {"Data Source=fe80::1", {"fe80::1", "", "", "", ""}},
        {"Data Source=h:5432;Port=5432", {"h", "5432", "", "", ""}},
        {"Data Source=h;Host=h", {"h", "", "", "", ""}},  // the same value twice is no conflict
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PostgresTarget target = Read(c.text);
        EXPECT_EQ(target.host, c.expected.host);
        EXPECT_EQ(target.port, c.expected.port);
        EXPECT_EQ(target.database, c.expected.database);
        EXPECT_EQ(target.user, c.expected.user);
        EXPECT_EQ(target.password, c.expected.password);
    }
}

TEST(PostgresTarget, TheOpenArgumentsServeWhenTheTextHasNoCredentials) {
    const PostgresTarget fromArguments = Read("Data Source=h", "arg-user", "arg-pass");
    EXPECT_EQ(fromArguments.user, "arg-user");
    EXPECT_EQ(fromArguments.password, "arg-pass");
    // Both sources are filled with different values here, so the result shows that the text wins
    // over the arguments.
    const PostgresTarget fromText = Read("Data Source=h;UID=text-user;PWD=text-pass", "a", "b");
    EXPECT_EQ(fromText.user, "text-user");
    EXPECT_EQ(fromText.password, "text-pass");
}

TEST(PostgresTarget, RefusesUnknownKeysConflictsAndBadPortsWithoutQuotingValues) {
    // The word greto marks what must not leak. In the first text it is a key, not a value: the
    // semicolon inside the password ends it at "se", and the rest reads as an unknown key, so the
    // error can't name unknown keys either. Ports 0 and 70000 fall outside 1 to 65535, and a
    // missing or empty host is refused too.
    for (const char* bad : {
             "Data Source=h;Password=se;greto=x",  // a password broken by its semicolon
             "Data Source=h;Persist Security Info=greto",
             "Data Source=h;Host=greto",
             "Data Source=h:5432;Port=5433",
             "Data Source=h:greto",
             "Data Source=C:\\Archivi\\greto.db",
             "Data Source=h;Port=70000",
             "Data Source=h;Port=0",
             "Data Source=[::1;Password=greto",
             "Initial Catalog=greto",
             "Data Source=;Password=greto",
         }) {
        SCOPED_TRACE(bad);
        const auto error = ErrorOf([&] { Read(bad); });
        EXPECT_EQ(error.Number(), ado::errors::kBadConnectionText);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix.
        EXPECT_EQ(error.Description().rfind("PostgreSQL: ", 0), 0u) << error.Description();
        EXPECT_EQ(error.Description().find("greto"), std::string::npos) << error.Description();
    }
}

TEST(PostgresTarget, AHostCarryingAUriOrAUserAndPasswordIsRefusedWithoutQuotingIt) {
    for (const char* bad :
         {"Data Source=postgresql://quarvelo:greto@db/torvade", "Host=quarvelo:greto@db:5432",
          "Server=postgres://db", "Data Source=@greto"}) {
        SCOPED_TRACE(bad);
        const auto error = ErrorOf([&] { Read(bad); });
        EXPECT_EQ(error.Number(), ado::errors::kBadConnectionText);
        EXPECT_NE(error.Description().find("l'utente in User ID e la password in Password"),
                  std::string::npos)
            << error.Description();
        // Even the harmless parts, host and database, must stay out, so the fixed advice can't
        // contain "db" anywhere.
        for (const char* piece : {"greto", "quarvelo", "torvade", "db"})
            EXPECT_EQ(error.Description().find(piece), std::string::npos) << error.Description();
    }
}

TEST(ConnectionDetails, QuotedDetailsBecomeWordsAndConnectionTextsAreLeftOut) {
    ado::ConnectionDetails details;
    details.Add("db.example", "il server (Data Source)");
    details.Add("torvade", "il database (Initial Catalog)");
    details.Add("q", "l'utente (User ID)");
    const ado::ConnectionDetails connecting = details.WhileConnecting();
    struct Case {
        // A reference lets each row choose the connecting or the connected rules; both objects are
        // declared before the table and outlive it.
        const ado::ConnectionDetails& details;
        std::string message;
        std::string expected;
    };
    // Stands for the entire message: once a connection text is recognised, nothing around it
    // survives, not even "[driver]". A key must be a whole word, so "mypwd=keep" passes unchanged.
    const std::string leftOut(ado::kMessageLeftOut);
    const Case cases[] = {
        {connecting, "could not translate host name \"db.example\" to address",
         "could not translate host name il server (Data Source) to address"},
        {connecting, "connection to server on socket \"/run/db.example/.s.PGSQL.5432\" failed",
         "connection to server on socket il server (Data Source) failed"},
        {connecting, "no pg_hba.conf entry for host \"10.0.0.1\", user \"q\", database \"torvade\"",
         "no pg_hba.conf entry for host (omesso), user l'utente (User ID), database il database "
         "(Initial Catalog)"},
        // Single quotes count only around a value: apostrophes stay.
        {connecting, "Can't connect to 'db.example' (111)",
         "Can't connect to il server (Data Source) (111)"},
        // Once connected, names of the database's own objects stay quoted.
        {details, "relation \"taric\" violates check constraint \"q_check\" for user \"q\"",
         "relation \"taric\" violates check constraint \"q_check\" for user l'utente (User ID)"},
        {details, "an unclosed \"quote", "an unclosed \"quote"},
        {details, "host=h password=abc dbname=d", leftOut},
        {details, "[driver] Server=db;PWD = 'a b;c';", leftOut},
        {details, "no_password=keep? mypwd=keep", "no_password=keep? mypwd=keep"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.details.Neutral(c.message), c.expected) << c.message;
}

}  // namespace

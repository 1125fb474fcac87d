// The PostgreSQL provider's reading of connection texts and the stripping of secrets from
// engine messages: no server needed.
#include <gtest/gtest.h>

#include "tests/platform/ado/AdoTestSupport.h"
#include "platform/ado/ConnectionSecrets.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/postgres/PostgresTarget.h"

namespace {

using ado::detail::PostgresTarget;
using adotest::ErrorOf;

PostgresTarget Read(const std::string& text, const std::string& userId = "",
                    const std::string& password = "") {
    return ado::detail::ReadPostgresTarget(ado::ConnectionString::Parse(text), userId, password);
}

TEST(PostgresTarget, ReadsEveryKeyAndAliasWithoutRegardToCase) {
    struct Case {
        std::string text;
        PostgresTarget expected;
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
    const PostgresTarget fromText = Read("Data Source=h;UID=text-user;PWD=text-pass", "a", "b");
    EXPECT_EQ(fromText.user, "text-user");
    EXPECT_EQ(fromText.password, "text-pass");
}

TEST(PostgresTarget, RefusesUnknownKeysConflictsAndBadPortsWithoutQuotingValues) {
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
        EXPECT_EQ(error.Description().rfind("PostgreSQL: ", 0), 0u) << error.Description();
        EXPECT_EQ(error.Description().find("greto"), std::string::npos) << error.Description();
    }
}

TEST(ConnectionSecrets, TakesOutSecretsAndPasswordFragments) {
    struct Case {
        std::string message;
        std::vector<std::string> secrets;
        std::string expected;
    };
    const Case cases[] = {
        {"auth failed for S3cr=t; again S3cr=t", {"S3cr=t"}, "auth failed for ***; again ***"},
        {"host=h password=abc dbname=d", {}, "host=h password=*** dbname=d"},
        {"Data Source=h;PWD = 'a b;c';User=q", {}, "Data Source=h;PWD = ***;User=q"},
        {"Password=\"x\" and pwd=y;", {}, "Password=*** and pwd=***;"},
        {"no_password=keep? mypwd=keep", {}, "no_password=keep? mypwd=keep"},
        {"nothing to hide", {"", "absent"}, "nothing to hide"},
        {"password=", {}, "password=***"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ado::StripConnectionDetails(c.message, c.secrets), c.expected) << c.message;
    }
}

}  // namespace

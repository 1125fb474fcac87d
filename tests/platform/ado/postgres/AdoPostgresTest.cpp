// The PostgreSQL provider against the real server of scripts/with-postgres: the session's
// settings, values byte for byte, transactions, pipelined insertions and their failures, and
// the errors of Open.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/platform/ado/AdoTestSupport.h"
#include "platform/ado/Ado.h"
#include "platform/ado/ErrorNumbers.h"
#include "tests/support/PostgresTestServer.h"

namespace {

using adotest::ErrorOf;
using testing_support::PgRow;

// The text literal of a value, as the system writes one: quotes doubled, nothing else touched.
std::string Literal(const std::string& value) {
    std::string literal = "'";
    for (char c : value) {
        if (c == '\'') literal += '\'';
        literal += c;
    }
    return literal + "'";
}

std::string Insert(const std::string& code, const std::string& description) {
    return "INSERT INTO TARIC (ta_codnomc, ta_desnomc, ta_um2) VALUES (" + Literal(code) + ", " +
           Literal(description) + ", Null)";
}

class AdoPostgresTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_POSTGRES(found);
        server_ = found;
        db_ = std::make_unique<testing_support::ScratchDatabase>(server_);
        db_->Session().Exec(
            "CREATE TABLE release (rel_maior integer, rel_minor integer, rel_pers text);"
            "INSERT INTO release VALUES (10, 2, '');"
            "CREATE TABLE taric (id serial, ta_codnomc varchar(10) CHECK (ta_codnomc <> 'NO'),"
            " ta_desnomc varchar(255), ta_um2 varchar(20));"
            "INSERT INTO taric (ta_codnomc, ta_desnomc) VALUES ('OLD1', 'vecchio');");
    }
    void Open(ado::Connection& connection) {
        connection.Open("Provider=PostgreSQL;" + db_->ConnectionText() + ";");
    }
    std::vector<PgRow> Codes() {
        return db_->Session().Rows("SELECT ta_codnomc FROM taric ORDER BY id");
    }

    testing_support::PostgresServer server_;
    std::unique_ptr<testing_support::ScratchDatabase> db_;
};

TEST_F(AdoPostgresTest, ValuesComeBackByteForByte) {
    const std::string values[] = {
        "a\\'b",                              // a backslash before a quote
        "C:\\Archivi\\",                      // backslashes, one at the end
        "riga 1\r\nriga 2\ttab",              // CR/LF and tab
        "\xF0\x9F\x93\xA6 \xF0\x90\x8D\x88",  // outside the Basic Multilingual Plane
        "è à ù ≤ ³ ° \"--\"",
        std::string(255, 'x'),
        std::string(254, 'y') + "\xF0\x9F\x98\x80",  // 255 characters, the last of four bytes
    };
    ado::Connection connection;
    Open(connection);
    ado::Command command;
    command.SetActiveConnection(connection);
    command.SetCommandText("DELETE FROM taric");
    command.Execute();
    int code = 0;
    for (const std::string& value : values) {
        command.SetCommandText(Insert("V" + std::to_string(++code), value));
        command.Execute();
    }

    ado::Recordset rs;
    rs.Open("SELECT ta_desnomc, ta_um2 FROM taric ORDER BY id", connection);
    for (const std::string& value : values) {
        ASSERT_FALSE(rs.Eof());
        EXPECT_EQ(rs.Fields("TA_DESNOMC").Text(), value);
        EXPECT_TRUE(rs.Fields("ta_um2").IsNull());
        rs.MoveNext();
    }
    EXPECT_TRUE(rs.Eof());
    rs.MoveLast();
    EXPECT_EQ(rs.RecordCount(), static_cast<std::int32_t>(std::size(values)));
    // The test's own session, outside the provider, sees the same bytes.
    EXPECT_EQ(db_->Session().Rows("SELECT ta_desnomc FROM taric WHERE ta_codnomc = 'V1'"),
              (std::vector<PgRow>{{"a\\'b"}}));
}

TEST_F(AdoPostgresTest, ReleaseQueryGivesTextValuesAndNulls) {
    db_->Session().Exec("INSERT INTO release VALUES (NULL, NULL, NULL)");
    ado::Connection connection;
    Open(connection);
    ado::Recordset rs;
    rs.Open("SELECT rel_maior, rel_minor, rel_pers FROM release ORDER BY rel_maior", connection);
    EXPECT_EQ(rs.Fields("rel_maior").Text(), "10");
    EXPECT_EQ(rs.Fields("rel_pers").Text(), "");
    EXPECT_FALSE(rs.Fields("rel_pers").IsNull());
    rs.MoveNext();
    EXPECT_TRUE(rs.Fields("rel_maior").IsNull());
    EXPECT_EQ(ErrorOf([&] { rs.Fields("nope"); }).Number(), ado::errors::kItemNotFound);

    ado::Recordset missing;
    const auto error = ErrorOf([&] { missing.Open("SELECT * FROM nessuna", connection); });
    EXPECT_EQ(error.Number(), ado::errors::kNoSuchTable);
    EXPECT_NE(error.Description().find("nessuna"), std::string::npos) << error.Description();
}

TEST_F(AdoPostgresTest, CommitKeepsAndRollbackUndoesEveryPipelinedInsertion) {
    ado::Connection connection;
    Open(connection);
    ado::Command command;
    command.SetActiveConnection(connection);
    for (bool commit : {false, true}) {
        connection.BeginTrans();
        command.SetCommandText("DELETE FROM taric");
        command.Execute();
        for (int i = 0; i < 3000; ++i) {
            command.SetCommandText(Insert("N" + std::to_string(i), "riga"));
            command.Execute();
        }
        if (commit)
            connection.CommitTrans();
        else
            connection.RollbackTrans();
        EXPECT_EQ(Codes().size(), commit ? 3000u : 1u) << "commit " << commit;
    }
    EXPECT_EQ(Codes().front(), (PgRow{"N0"}));
    EXPECT_EQ(Codes().back(), (PgRow{"N2999"}));

    EXPECT_EQ(ErrorOf([&] { connection.CommitTrans(); }).Number(), ado::errors::kNoTransaction);
    EXPECT_EQ(ErrorOf([&] { connection.RollbackTrans(); }).Number(), ado::errors::kNoTransaction);
}

// A refused row is raised by a later Execute, by Complete or by CommitTrans, with the server's
// message and the row's place; rolling back leaves the old rows.
TEST_F(AdoPostgresTest, ARefusedInsertionIsRaisedAndTheRollbackLeavesTheOldRows) {
    constexpr int kRows = 2000;
    for (int refused : {1, 700, kRows}) {
        SCOPED_TRACE("refused row " + std::to_string(refused));
        ado::Connection connection;
        Open(connection);
        ado::Command command;
        command.SetActiveConnection(connection);
        connection.BeginTrans();
        command.SetCommandText("DELETE FROM taric");
        command.Execute();
        std::optional<runtime::Error> error;
        try {
            for (int i = 1; i <= kRows; ++i) {
                command.SetCommandText(Insert(i == refused ? "NO" : "R" + std::to_string(i), "x"));
                command.Execute();
            }
            command.Complete();
        } catch (const runtime::Error& e) {
            error = e;
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->Number(), ado::errors::kIntegrity);
        EXPECT_NE(error->Description().find("taric_ta_codnomc_check"), std::string::npos)
            << error->Description();
        EXPECT_NE(error->Description().find("inserimento n. " + std::to_string(refused) + " "),
                  std::string::npos)
            << error->Description();
        // Nothing is committed after a refusal, not even by mistake.
        EXPECT_EQ(ErrorOf([&] { connection.CommitTrans(); }).Number(), ado::errors::kIntegrity);
        connection.RollbackTrans();
        EXPECT_EQ(Codes(), (std::vector<PgRow>{{"OLD1"}}));
        // The connection is usable again.
        command.SetCommandText(Insert("AFTER", "x"));
        command.Execute();
        EXPECT_EQ(Codes().size(), 2u);
        db_->Session().Exec("DELETE FROM taric WHERE ta_codnomc = 'AFTER'");
    }

    // A statement of another kind waits for the insertions before it; their count goes on.
    ado::Connection connection;
    Open(connection);
    ado::Command command;
    command.SetActiveConnection(connection);
    connection.BeginTrans();
    // The refusal may come back while its own Execute is still reading answers, or later.
    const auto error = ErrorOf([&] {
        for (const std::string& text :
             {Insert("A", "x"), Insert("B", "x"), std::string("UPDATE release SET rel_minor = 3"),
              Insert("NO", "x")}) {
            command.SetCommandText(text);
            command.Execute();
        }
        command.Complete();
    });
    EXPECT_NE(error.Description().find("inserimento n. 3 "), std::string::npos)
        << error.Description();
    connection.RollbackTrans();
    EXPECT_EQ(Codes(), (std::vector<PgRow>{{"OLD1"}}));
}

// Insertions of literals go to the server as prepared shapes: integers keep their type, and a
// shape whose preparation the server skipped after a refusal is prepared again next time.
TEST_F(AdoPostgresTest, PreparedShapesMeanWhatTheTextsSay) {
    db_->Session().Exec("CREATE TABLE numbers (n bigint, t varchar(30), c varchar(10))");
    ado::Connection connection;
    Open(connection);
    ado::Command command;
    command.SetActiveConnection(connection);
    const auto run = [&](const std::vector<std::string>& texts) {
        connection.BeginTrans();
        try {
            for (const std::string& text : texts) {
                command.SetCommandText(text);
                command.Execute();
            }
            connection.CommitTrans();
        } catch (const runtime::Error&) {
            connection.RollbackTrans();
            throw;
        }
    };
    const std::string refused = Insert("NO", "x");
    const std::string other = "INSERT INTO numbers (n, t) VALUES (7, 'sette')";
    EXPECT_THROW(run({refused, other}), runtime::Error);
    run({other, "INSERT INTO numbers (n, t) VALUES (123456789012345678, 42)",
         "INSERT INTO numbers (t, n) VALUES (NULL, 2147483648)",
         "insert into numbers values (-1, 'x', 'as written')"});
    EXPECT_EQ(db_->Session().Rows("SELECT n, t, c FROM numbers ORDER BY n"),
              (std::vector<PgRow>{{"-1", "x", "as written"},
                                  {"7", "sette", std::nullopt},
                                  {"2147483648", std::nullopt, std::nullopt},
                                  {"123456789012345678", "42", std::nullopt}}));
}

TEST_F(AdoPostgresTest, ANulCharacterIsRefusedAtItsOwnRow) {
    ado::Connection connection;
    Open(connection);
    ado::Command command;
    command.SetActiveConnection(connection);
    connection.BeginTrans();
    command.SetCommandText(Insert("A", "prima"));
    command.Execute();
    command.SetCommandText(Insert("B", std::string("a\0b", 3)));
    const auto error = ErrorOf([&] { command.Execute(); });
    EXPECT_EQ(error.Number(), ado::errors::kErrorsInCommand);
    EXPECT_NE(error.Description().find("NUL"), std::string::npos) << error.Description();
    connection.RollbackTrans();
    EXPECT_EQ(Codes(), (std::vector<PgRow>{{"OLD1"}}));
}

TEST_F(AdoPostgresTest, ALockHeldByAnotherSessionEndsTheWaitWithATimeout) {
    testing_support::PgSession other(server_, db_->Name());
    other.Exec("BEGIN; SELECT * FROM taric FOR UPDATE");
    ado::Connection connection;
    Open(connection);
    connection.BeginTrans();
    ado::Command command;
    command.SetActiveConnection(connection);
    command.SetCommandText("DELETE FROM taric");
    const auto start = std::chrono::steady_clock::now();
    const auto error = ErrorOf([&] { command.Execute(); });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error.Number(), ado::errors::kTimeout);
    EXPECT_NE(error.Description().find("lock timeout"), std::string::npos) << error.Description();
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_LT(waited, std::chrono::seconds(10));
    connection.RollbackTrans();
    other.Exec("ROLLBACK");
    EXPECT_EQ(Codes(), (std::vector<PgRow>{{"OLD1"}}));
}

TEST_F(AdoPostgresTest, ADroppedConnectionIsAnErrorAndTheServerRollsBack) {
    ado::Connection connection;
    Open(connection);
    ado::Command command;
    command.SetActiveConnection(connection);
    connection.BeginTrans();
    command.SetCommandText("DELETE FROM taric");
    command.Execute();
    command.SetCommandText(Insert("GONE", "x"));
    command.Execute();
    db_->Session().Exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
        "'aggiorna-taric' AND datname = current_database()");
    const auto error = ErrorOf([&] {
        for (int i = 0; i < 100000; ++i) command.Execute();
        command.Complete();
    });
    EXPECT_EQ(error.Number(), ado::errors::kGeneric);
    EXPECT_NE(error.Description().find("connessione al server si è interrotta"), std::string::npos)
        << error.Description();
    EXPECT_ANY_THROW(connection.RollbackTrans());
    EXPECT_EQ(Codes(), (std::vector<PgRow>{{"OLD1"}}));
}

TEST_F(AdoPostgresTest, OpenRefusesAWrongPasswordAMissingDatabaseAndAnAbsentServer) {
    const std::string wrong = "Sbagliata-" + server_.password.substr(0, 4);
    ado::Connection connection;
    const auto refused = ErrorOf(
        [&] { connection.Open("Provider=PostgreSQL;" + db_->ConnectionText(wrong) + ";"); });
    EXPECT_EQ(refused.Number(), ado::errors::kAuthentication);
    EXPECT_NE(refused.Description().find("password authentication failed"), std::string::npos)
        << refused.Description();
    EXPECT_EQ(refused.Description().find(wrong), std::string::npos) << refused.Description();
    EXPECT_FALSE(connection.IsOpen());

    // The password is right and the database does not exist: not an authentication error.
    const auto noDatabase = ErrorOf([&] {
        connection.Open("Provider=PostgreSQL;Data Source=" + server_.host + ":" + server_.port +
                        ";Initial Catalog=nessuno;User ID=" + server_.user +
                        ";Password=" + server_.password + ";");
    });
    EXPECT_EQ(noDatabase.Number(), ado::errors::kGeneric);
    EXPECT_NE(noDatabase.Description().find("\"nessuno\""), std::string::npos)
        << noDatabase.Description();

    const auto absent = ErrorOf([&] {
        connection.Open("Provider=PostgreSQL;Data Source=127.0.0.1:" +
                        std::to_string(testing_support::UnusedLoopbackPort()) +
                        ";User ID=u;Password=pw;");
    });
    EXPECT_EQ(absent.Number(), ado::errors::kGeneric);
    EXPECT_NE(absent.Description().find("impossibile connettersi al server"), std::string::npos)
        << absent.Description();
}

TEST_F(AdoPostgresTest, OpensThroughTheSocketDirectoryAndTheAliases) {
    if (server_.socket.empty()) GTEST_SKIP() << "the server gives no socket directory";
    ado::Connection connection;
    connection.Open("provider=postgresql;SERVER=" + server_.socket + ":" + server_.port +
                    ";database=" + db_->Name() + ";UID=" + server_.user + ";");
    ado::Recordset rs;
    rs.Open("SHOW standard_conforming_strings", connection);
    EXPECT_EQ(rs.Fields("standard_conforming_strings").Text(), "on");
    rs.Close();
    rs.Open("SHOW lock_timeout", connection);
    EXPECT_EQ(rs.Fields("lock_timeout").Text(), "3s");
}

}  // namespace

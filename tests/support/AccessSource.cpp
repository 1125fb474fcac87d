#include "tests/support/AccessSource.h"

#include "platform/ado/Ado.h"

namespace testing_support {

void PlaceSource(const std::filesystem::path& fixture, const std::filesystem::path& program) {
    const std::filesystem::path source = program / "Taric.mdb";
    std::filesystem::remove(source);
    std::filesystem::copy_file(fixture, source);
    std::filesystem::permissions(source, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

std::vector<std::vector<std::optional<std::string>>> SourceRows(const std::filesystem::path& mdb,
                                                                const std::string& password) {
    ado::Connection connection;
    connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + mdb.string() + ";" +
                    (password.empty() ? "" : "Jet OLEDB:Database Password=" + password + ";") +
                    ";");
    ado::Recordset rs;
    rs.Open("SELECT * FROM taric", connection);
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (; !rs.Eof(); rs.MoveNext()) {
        std::vector<std::optional<std::string>> row;
        for (const char* name : {"ta_codnomc", "ta_desnomc", "ta_um2"}) {
            const ado::Value& value = rs.Fields(name);
            row.push_back(value.IsNull() || value.Text().empty()
                              ? std::nullopt
                              : std::optional<std::string>(value.Text()));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace testing_support

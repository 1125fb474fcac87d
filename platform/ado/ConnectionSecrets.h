// Engine and driver messages may quote what a connection was opened with: the host, the
// database, the user, even the text of the connection. No such part reaches an error text:
// each is replaced by a word of our own, known from where it stands in the message, never by
// looking for the password, so a report reads the same whatever the password is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ado {

class ConnectionDetails {
  public:
    // A value the connection was opened with (a host, a database, a user; never a password)
    // and the word that stands for it in messages ("il server (Data Source)").
    void Add(std::string value, std::string word);

    // The same details, for the messages given while the connection is being made: those quote
    // nothing but details of the connection, so every quoted part of them is replaced.
    ConnectionDetails WhileConnecting() const;

    // The message as an error text may show it:
    // - a message that holds a connection text's entry ("password=...", "PWD=...", "host=...")
    //   is replaced as a whole by a sentence saying it was left out;
    // - a part in double or single quotes that holds one of the values added becomes its word
    //   (the longest value first), and while connecting any other part in double quotes
    //   becomes "(omesso)".
    std::string Neutral(std::string_view message) const;

  private:
    struct Detail {
        std::string value;
        std::string word;
    };
    std::vector<Detail> details_;
    bool connecting_ = false;
};

// The one sentence the error texts show in place of a message that quotes a connection text.
inline constexpr std::string_view kMessageLeftOut =
    "(il messaggio del driver riporta il testo di connessione e non viene mostrato)";

// Whether a host as written in a connection text carries more than a host: a URI
// ("postgresql://...") or a user and password ("user:password@host"), which some clients read.
bool CarriesCredentials(std::string_view host);

// The Italian description of that refusal for the key `key` (Data Source, Server, ...): it says
// where the user and the password go and quotes nothing of the value.
std::string CredentialsInHostRefusal(std::string_view key);

}  // namespace ado

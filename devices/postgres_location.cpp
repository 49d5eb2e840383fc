/*
 * Checks a server location before anything connects to it: libpq's parser splits the text into
 * options, and the first problem comes back as a StoreError of kind BadLocation. A text that does
 * not parse is reported in libpq's own words, after withoutQuotedParts has replaced what they
 * quote, with isKeyword deciding which quoted words may stay. A text that parses is turned down
 * for a password that is not empty.
 */
#include "devices/postgres_location.h"

#include <cctype>
#include <libpq-fe.h>
#include <memory>

namespace trellion::devices {
namespace {

using Options = std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)>;

bool isKeyword(std::string_view text)
{
    // Null when libpq runs out of memory; the loop then does not start, and the word counts as no
    // keyword and is hidden.
    const Options defaults(PQconndefaults(), PQconninfoFree);
    for (const PQconninfoOption* option = defaults.get(); option && option->keyword; ++option) {
        if (text == option->keyword) {
            return true;
        }
    }
    return false;
}

// libpq's words about a location it cannot read quote parts of it (the whole URI, a token of
// it), which may hold a password: every quoted text but a keyword's name or a punctuation mark
// ("]", "=") becomes "...".
std::string withoutQuotedParts(std::string_view words)
{
    std::string kept;
    std::size_t at = 0;
    while (at < words.size()) {
        const std::size_t open = words.find('"', at);
        const std::size_t close = open == std::string_view::npos ? open : words.find('"', open + 1);
        if (close == std::string_view::npos) {
            kept.append(words.substr(at));
            break;
        }
        const std::string_view quoted = words.substr(open + 1, close - open - 1);
        // The opening quote is kept here and the closing one added below, so port "abc" becomes
        // port "...".
        kept.append(words.substr(at, open + 1 - at));
        const bool punctuation = quoted.size() == 1 && std::ispunct(quoted.front()) != 0;
        kept.append(punctuation || isKeyword(quoted) ? quoted : "...");
        kept += '"';
        at = close + 1;
    }
    // The caller puts the words in parentheses and ends the sentence itself.
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == '.')) {
        kept.pop_back();
    }
    return kept;
}

} // namespace

std::optional<StoreError> serverLocationProblem(const std::string& location)
{
    char* error = nullptr;
    const Options options(PQconninfoParse(location.c_str(), &error), PQconninfoFree);
    if (!options) {
        const std::string words = withoutQuotedParts(error != nullptr ? error : "out of memory");
        PQfreemem(error);
        return StoreError{StoreError::Kind::BadLocation,
                          "The device store's location is neither a file nor a connection string "
                          "or URI libpq can read (" +
                              words + ")."};
    }
    // The parser fills in no defaults, so a password from the environment does not count here; val
    // is null for an option the location leaves out.
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        if (std::string_view(option->keyword) == "password" && option->val != nullptr &&
            *option->val != '\0') {
            return StoreError{StoreError::Kind::BadLocation,
                              "The device store's location holds a password, which would show in "
                              "ps and in the journal; put it in ~/.pgpass, PGPASSFILE or the "
                              "service file instead."};
        }
    }
    return std::nullopt;
}

} // namespace trellion::devices

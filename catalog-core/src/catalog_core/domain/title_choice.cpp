/*
 * Converts title choices to and from column text, singly or as a comma-joined list. Joining is
 * unambiguous because neither "original" nor an id contains a comma. Splitting can return fewer
 * choices than there were pieces.
 */
#include "catalog_core/domain/title_choice.hpp"

namespace catalog_core {

std::string TitleChoice::to_column_text(const TitleChoice& choice) {
    return choice.is_original() ? std::string("original") : choice.id.to_string();
}

std::optional<TitleChoice> TitleChoice::from_column_text(std::string_view text) {
    if (text == "original") return TitleChoice::original();
    if (auto id = Uuid::try_parse(text)) return TitleChoice::title(*id);
    return std::nullopt;
}

namespace title_ids {

std::string join_column_text(const std::vector<TitleChoice>& choices) {
    std::string out;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i) out.push_back(',');
        out += TitleChoice::to_column_text(choices[i]);
    }
    return out;
}

std::vector<TitleChoice> split_column_text(std::string_view text) {
    std::vector<TitleChoice> out;
    if (text.empty()) return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // For "original,,x" the pieces are "original", "" and "x", and only the first gives a
        // choice.
        const auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (auto c = TitleChoice::from_column_text(piece)) out.push_back(*c);
        // Checked after the piece is handled, so the text behind the last comma counts too.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

} // namespace title_ids

} // namespace catalog_core

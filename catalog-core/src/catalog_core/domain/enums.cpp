/*
 * Checks at build time that the enumeration tables list their values in number order, and gives
 * two text lookups as ordinary functions. A swapped pair of entries stops the build here.
 */
#include "catalog_core/domain/enums.hpp"

namespace catalog_core {

// Entry i must hold value i, so text_of finds a text at its first index instead of searching. The
// check walks the entries present, so a new value needs its entry added by hand.
static_assert(enum_table_of<WorkKind>.in_declaration_order());
static_assert(enum_table_of<TitleKind>.in_declaration_order());
static_assert(enum_table_of<ReleaseKind>.in_declaration_order());
static_assert(enum_table_of<CreditRole>.in_declaration_order());
static_assert(enum_table_of<TitleChoiceKind>.in_declaration_order());
static_assert(enum_table_of<UnitKind>.in_declaration_order());
static_assert(enum_table_of<Theme>.in_declaration_order());
static_assert(enum_table_of<MediaKind>.in_declaration_order());
static_assert(enum_table_of<EditionNature>.in_declaration_order());
static_assert(enum_table_of<Ownership>.in_declaration_order());
static_assert(enum_table_of<EditionForm>.in_declaration_order());
static_assert(enum_table_of<Packaging>.in_declaration_order());
static_assert(enum_table_of<Condition>.in_declaration_order());
static_assert(enum_table_of<FileRole>.in_declaration_order());
static_assert(enum_table_of<ArtworkRole>.in_declaration_order());

std::optional<CreditRole> credit_role_from_text(std::string_view text) { return enum_from_text<CreditRole>(text); }
std::optional<ArtworkRole> artwork_role_parse(std::string_view text) { return enum_from_text<ArtworkRole>(text); }

} // namespace catalog_core

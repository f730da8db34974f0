// The names the filter sections show, in the interface language.
import type { Messages } from '../../lib/i18n';
import { languageName, regionName } from '../../lib/i18n/format';
import { flagOf } from '../../lib/regions';
import type { SectionNames } from '../../lib/library/sections';
import type { Language, UiLanguage } from '../../lib/types';

export function sectionNames(m: Messages, locale: UiLanguage, languages: readonly Language[]): SectionNames {
  return {
    fixed: (key, value) => m.filters.values[`${key}.${value}`] ?? value,
    stars: (n) => '★'.repeat(n),
    noRating: m.filters.noRating,
    otherLanguage: m.filters.otherLanguage,
    language: (code) => languageName(code, locale, languages),
    // The region whose flag the language shows, as the countries' options carry their code.
    languageFlag: (code) => {
      const region = languages.find((l) => l.code === code)?.flagRegion;
      return typeof region === 'string' && flagOf(region) !== '' ? region.toUpperCase() : null;
    },
    country: (code) => regionName(code, locale),
    packaging: (name) => m.edition.packagings[name] ?? name,
    collator: new Intl.Collator(locale),
  };
}

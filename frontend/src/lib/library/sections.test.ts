import { describe, expect, test } from 'vitest';
import type { LibraryFacets } from './facets';
import { initialFilters, toggled, type LibraryFilters } from './filters';
import { filterSections, shownOptions, type SectionInput } from './sections';

const names: SectionInput['names'] = {
  fixed: (key, value) => `${key}:${value}`,
  stars: (n) => '★'.repeat(n),
  noRating: 'No rating',
  otherLanguage: 'Other language',
  language: (code) => ({ fr: 'French', en: 'English', ja: 'Japanese' })[code] ?? null,
  languageFlag: (code) => ({ fr: 'FR', en: 'GB' })[code] ?? null,
  country: (code) => ({ FR: 'France' })[code] ?? null,
  packaging: (name) => name,
  collator: new Intl.Collator('en'),
};

function emptyFacets(over: Partial<LibraryFacets> = {}): LibraryFacets {
  const lists = Object.fromEntries(
    ['productionCountries', 'originalLanguages', 'genres', 'tags', 'mediums', 'countries', 'resolutions', 'audioLanguages', 'objectAudioFormats', 'subtitleLanguages', 'packagings', 'locations', 'publishers', 'kinds', 'watchStates', 'sourceStates', 'stars', 'ownerships', 'natures', 'forms', 'dynamicRanges', 'contents'].map((k) => [k, []]),
  );
  return { ...lists, yearMin: null, yearMax: null, watchlist: 0, liked: 0, outsideCollection: 0, threeD: 0, ...over } as LibraryFacets;
}

const genres = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `g${i}`, name: `Genre ${String.fromCharCode(65 + i)}`, createdAt: 0, updatedAt: 0 }));

function build(facets: LibraryFacets | null, filters: LibraryFilters = initialFilters(), genreCount = 0) {
  return filterSections({ facets, filters, categories: [], genres: genres(genreCount), tags: [], names });
}
const section = (s: ReturnType<typeof build>, key: string) => s.find((x) => x.key === key);
const values = (s: ReturnType<typeof build>, key: string) => section(s, key)?.options.map((o) => o.value);

describe('section ordering', () => {
  test('resolutions in the known order, others after 480i by text, chosen ones added', () => {
    const f = emptyFacets({ resolutions: ['576i', 'custom', '1080p', '2160p', 'abc'].map((value) => ({ value, count: 0 })) });
    expect(values(build(f, toggled(initialFilters(), 'resolutions', '480i')), 'resolutions')).toEqual(['2160p', '1080p', '576i', '480i', 'abc', 'custom']);
  });

  test('"Other language" last whatever its count; others by count then label; unknown codes by code', () => {
    const f = emptyFacets({ originalLanguages: [{ value: '*', count: 50 }, { value: 'ja', count: 3 }, { value: 'fr', count: 9 }, { value: 'xx', count: 3 }, { value: 'en', count: 0 }] });
    const s = build(f);
    expect(values(s, 'originalLanguages')).toEqual(['fr', 'ja', 'xx', '*']);
    expect(section(s, 'originalLanguages')?.options.map((o) => o.flag)).toEqual(['FR', undefined, undefined, undefined]);
  });

  test('sections in their order; works then editions; empty ones left out', () => {
    const f = emptyFacets({ kinds: [{ value: 'movie', count: 2 }, { value: 'series', count: 0 }], mediums: [{ value: 'DVD', count: 1 }] });
    const keys = build(f).map((s) => s.key);
    expect(keys).toEqual(['kinds', 'mediums']);
    expect(values(build(f), 'kinds')).toEqual(['movie']);
  });

  test('before the first facets: fixed options all offered without count, value lists hold only the chosen', () => {
    const chosen = toggled(initialFilters(), 'mediums', 'Blu-ray');
    const s = build(null, chosen, 3);
    expect(values(s, 'kinds')).toEqual(['movie', 'series']);
    expect(values(s, 'stars')).toEqual([5, 4, 3, 2, 1, 0]);
    expect(values(s, 'mediums')).toEqual(['Blu-ray']);
    expect(values(s, 'genreIds')).toEqual(['g0', 'g1', 'g2']);
    expect(section(s, 'publishers')).toBeUndefined();
  });

  test('a chosen value whose count dropped to 0 stays offered', () => {
    const chosen = toggled(toggled(initialFilters(), 'genreIds', 'g1'), 'countries', 'DE');
    const f = emptyFacets({ genres: [{ value: 'g0', count: 4 }], countries: [{ value: 'FR', count: 2 }] });
    const s = build(f, chosen, 3);
    expect(values(s, 'genreIds')).toEqual(['g0', 'g1']);
    expect(section(s, 'countries')?.options).toEqual([
      { value: 'FR', label: 'France', flag: 'FR', count: 2 },
      { value: 'DE', label: 'DE', flag: 'DE', count: 0 },
    ]);
  });
});

describe('long sections', () => {
  const counted = (n: number) => emptyFacets({ genres: genres(n).map((g, i) => ({ value: g.id, count: 100 - i })) });

  test('11 offered options collapse to the first 8 plus the chosen; 10 do not', () => {
    const chosen = toggled(initialFilters(), 'genreIds', 'g10');
    const eleven = section(build(counted(11), chosen, 11), 'genreIds');
    if (!eleven) throw new Error('no genre section');
    expect(eleven.options).toHaveLength(11);
    expect(shownOptions(eleven, chosen, false).map((o) => o.value)).toEqual(['g0', 'g1', 'g2', 'g3', 'g4', 'g5', 'g6', 'g7', 'g10']);
    expect(shownOptions(eleven, chosen, true)).toHaveLength(11);
    const ten = section(build(counted(10), initialFilters(), 10), 'genreIds');
    if (!ten) throw new Error('no genre section');
    expect(shownOptions(ten, initialFilters(), false)).toHaveLength(10);
  });

  test('the pinned "Other language" stays in a collapsed section; the search matches folded labels', () => {
    const rows = Array.from({ length: 11 }, (_, i) => ({ value: `l${i}`, count: 20 - i }));
    const f = emptyFacets({ originalLanguages: [...rows, { value: '*', count: 1 }] });
    const langs = section(build(f), 'originalLanguages');
    if (!langs) throw new Error('no language section');
    const shown = shownOptions(langs, initialFilters(), false).map((o) => o.value);
    expect(shown).toEqual(['l0', 'l1', 'l2', 'l3', 'l4', 'l5', 'l6', 'l7', '*']);
    expect(shownOptions(langs, initialFilters(), true, '  OTHER-lang ').map((o) => o.value)).toEqual(['*']);
    expect(shownOptions(langs, initialFilters(), true, 'zzz')).toEqual([]);
  });
});

import { describe, expect, test } from 'vitest';
import { get } from 'svelte/store';
import type { FacetScope } from '../library/filters';
import type { LibraryFacets } from '../library/facets';
import { createFilterStore, shownCategory } from './libraryFilter';

function fixture(subcategories: boolean | null = null) {
  const calls: { scope: FacetScope; resolve: (f: LibraryFacets) => void; reject: (e: unknown) => void }[] = [];
  const failures: unknown[] = [];
  let sub = subcategories;
  const store = createFilterStore(
    (scope) => new Promise<LibraryFacets>((resolve, reject) => calls.push({ scope, resolve, reject })),
    () => sub,
    (e) => failures.push(e),
  );
  return { store, calls, failures, setSub: (v: boolean | null) => (sub = v) };
}
const facets = (tag: number) => ({ liked: tag }) as unknown as LibraryFacets;

describe('filterStore operations', () => {
  test('toggle appends in the order chosen and removes; remove and has', () => {
    const { store } = fixture();
    store.toggle('genreIds', 'g2');
    store.toggle('genreIds', 'g1');
    store.toggle('stars', 0);
    expect(store.value().genreIds).toEqual(['g2', 'g1']);
    expect([store.has('stars', 0), store.has('stars', 5)]).toEqual([true, false]);
    store.toggle('genreIds', 'g2');
    store.remove('genreIds', 'absent');
    expect(store.value().genreIds).toEqual(['g1']);
    store.remove('stars', 0);
    expect(store.value().stars).toEqual([]);
  });

  test('count: one per switch on, per year bound, per list value; clear resets every part', () => {
    const { store } = fixture();
    store.toggle('tagIds', 't1');
    store.toggle('resolutions', '2160p');
    store.setSwitch('liked', true);
    store.setSwitch('outsideCollection', true);
    store.setYear('yearFrom', 1990);
    store.setYear('yearTo', 0); // a set bound counts even at zero
    expect(store.count()).toBe(6);
    store.clear();
    expect(store.count()).toBe(0);
    expect(store.value().yearFrom).toBeNull();
    expect(store.value().outsideCollection).toBe(false);
  });

  test('only replaces every criterion, the category included', () => {
    const { store } = fixture();
    store.showCategory('c1');
    store.setSwitch('watchlist', true);
    store.only('mediums', 'Blu-ray');
    expect(store.value().mediums).toEqual(['Blu-ray']);
    expect(store.count()).toBe(1);
  });

  test('showCategory keeps the other criteria and turns "No category" off; keepExisting drops the gone', () => {
    const { store } = fixture();
    store.toggle('genreIds', 'g1');
    store.setSwitch('uncategorized', true);
    store.showCategory('c1');
    expect([store.value().categoryIds, store.value().uncategorized, store.value().genreIds]).toEqual([['c1'], false, ['g1']]);
    expect(shownCategory(store.value())).toBe('c1');
    const before = store.value();
    store.keepExisting(['c1', 'c2']);
    expect(store.value()).toBe(before); // all present: the record is left alone
    store.keepExisting(['c2']);
    expect(store.value().categoryIds).toEqual([]);
    store.showCategory(null);
    expect(shownCategory(store.value())).toBeNull();
  });

  test('the query form and the facet scope follow "subcategoriesInParent" (true when absent)', () => {
    const f = fixture(null);
    expect(f.store.query().categoryAlone).toBe(false);
    const scope = f.store.facetScope();
    f.setSub(false);
    expect(f.store.query().categoryAlone).toBe(true);
    expect(f.store.facetScope()).not.toBe(scope);
    f.setSub(null);
    f.store.toggle('genreIds', 'g1');
    f.store.setYear('yearFrom', 2000);
    expect(f.store.facetScope()).toBe(scope); // other criteria are not part of the scope
    f.store.setSwitch('outsideCollection', true);
    expect(f.store.facetScope()).not.toBe(scope);
  });
});

describe('facet loading', () => {
  test('sends the scope, and of two requests keeps only the newer answer whichever arrives last', async () => {
    const { store, calls } = fixture(false);
    store.showCategory('c1');
    const first = store.loadFacets();
    store.showCategory('c2');
    const second = store.loadFacets();
    expect(calls.map((c) => c.scope)).toEqual([
      { categoryIds: ['c1'], categoryAlone: true, uncategorized: false, outsideCollection: false },
      { categoryIds: ['c2'], categoryAlone: true, uncategorized: false, outsideCollection: false },
    ]);
    calls[1]?.resolve(facets(2));
    await second;
    calls[0]?.resolve(facets(1));
    await first;
    expect(get(store.facets)?.liked).toBe(2);
  });

  test('a failed request keeps the previous facets and is reported', async () => {
    const { store, calls, failures } = fixture();
    const ok = store.loadFacets();
    calls[0]?.resolve(facets(7));
    await ok;
    const bad = store.loadFacets();
    calls[1]?.reject({ code: 'db.failed', message: 'locked' });
    await bad;
    expect(get(store.facets)?.liked).toBe(7);
    expect(failures).toHaveLength(1);
  });
});

test('an operation that changes nothing notifies no subscriber', () => {
  const { store } = fixture();
  store.showCategory('c1');
  let notified = 0;
  const stop = store.subscribe(() => notified++);
  store.keepExisting(new Set(['c1']));
  store.remove('tagIds', 'absent');
  store.setSwitch('liked', false);
  store.setYear('yearTo', null);
  stop();
  expect(notified).toBe(1); // the call at subscription only
});

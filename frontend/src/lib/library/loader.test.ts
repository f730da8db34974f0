import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { askEarly, LibraryLoader, type LoaderCalls, type QueryParams } from './loader.svelte';

interface Card {
  id: string;
  title?: string;
}

function fixture(over: Partial<LoaderCalls<Card, Card>> = {}) {
  const idCalls: { query: Record<string, unknown>; resolve: (ids: string[]) => void; reject: (e: unknown) => void }[] = [];
  const cardCalls: string[][] = [];
  const failures: unknown[] = [];
  const loader = new LibraryLoader<Card, Card>({
    workIds: (query) => new Promise((resolve, reject) => idCalls.push({ query: query as Record<string, unknown>, resolve, reject })),
    editionIds: (query) => new Promise((resolve, reject) => idCalls.push({ query: query as Record<string, unknown>, resolve, reject })),
    workCards: async (ids) => {
      cardCalls.push(ids);
      return ids.filter((id) => id !== 'gone').map((id) => ({ id }));
    },
    editionCards: async (ids) => ids.map((id) => ({ id })),
    failed: (e) => failures.push(e),
    ...over,
  });
  return { loader, idCalls, cardCalls, failures };
}

const params = (over: Partial<QueryParams> = {}): QueryParams => ({
  mode: 'works',
  search: '',
  sort: 'title',
  descending: false,
  titleLanguage: 'en',
  filters: {},
  filtered: false,
  ...over,
});
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('identifier query', () => {
  test('"a" then "al" within 120 ms sends one query; a cleared search waits 60 ms', async () => {
    const { loader, idCalls } = fixture();
    loader.schedule(params({ search: 'a' }));
    await vi.advanceTimersByTimeAsync(100);
    loader.schedule(params({ search: 'al' }));
    await vi.advanceTimersByTimeAsync(119);
    expect(idCalls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(idCalls.map((c) => c.query.search)).toEqual(['al']);
    loader.schedule(params());
    await vi.advanceTimersByTimeAsync(60);
    expect(idCalls.map((c) => c.query.search)).toEqual(['al', null]);
  });

  test('a late answer to an older query is dropped', async () => {
    const { loader, idCalls } = fixture();
    loader.schedule(params({ sort: 'year' }));
    await vi.advanceTimersByTimeAsync(60);
    loader.schedule(params({ sort: 'title' }));
    await vi.advanceTimersByTimeAsync(60);
    idCalls[1]?.resolve(['new']);
    await settle();
    idCalls[0]?.resolve(['old']);
    await settle();
    expect(loader.ids).toEqual(['new']);
  });

  test('a refused query keeps the last good list and shows the error', async () => {
    const { loader, idCalls, failures } = fixture();
    loader.schedule(params());
    await vi.advanceTimersByTimeAsync(60);
    idCalls[0]?.resolve(['w1']);
    await settle();
    loader.schedule(params({ sort: 'year' }));
    await vi.advanceTimersByTimeAsync(60);
    idCalls[1]?.reject({ code: 'validation', message: 'bad' });
    await settle();
    expect(loader.ids).toEqual(['w1']);
    expect(loader.error).toEqual({ code: 'validation', message: 'bad' });
    expect(failures).toHaveLength(1);
  });
});

describe('card cache', () => {
  async function answered(f: ReturnType<typeof fixture>, p: QueryParams, ids: string[], reload = false) {
    if (reload) f.loader.reload();
    else {
      f.loader.schedule(p);
      await vi.advanceTimersByTimeAsync(200);
    }
    f.idCalls[f.idCalls.length - 1]?.resolve(ids);
    await settle();
  }

  test('a sort change keeps the cards and scrolls to the top; a search change empties them; missing cards are not asked again', async () => {
    const f = fixture();
    f.loader.setRange(0, 3);
    await answered(f, params(), ['w1', 'gone', 'w2']);
    expect(f.cardCalls).toEqual([['w1', 'gone', 'w2']]);
    const reset = f.loader.scrollReset;
    await answered(f, params({ sort: 'year' }), ['w2', 'w1', 'gone']);
    expect(f.cardCalls).toHaveLength(1); // nothing asked: cached or known missing
    expect(f.loader.scrollReset).toBe(reset + 1);
    await answered(f, params({ search: 'w' }), ['w2']);
    expect(f.cardCalls.at(-1)).toEqual(['w2']);
  });

  test('a reload empties the caches but keeps the scroll position', async () => {
    const f = fixture();
    f.loader.setRange(0, 2);
    await answered(f, params(), ['w1', 'w2']);
    const reset = f.loader.scrollReset;
    await answered(f, params(), ['w1', 'w2'], true);
    expect(f.cardCalls).toEqual([['w1', 'w2'], ['w1', 'w2']]);
    expect(f.loader.scrollReset).toBe(reset);
  });

  test('cards asked before a reload are dropped and asked again', async () => {
    const asked: ((cards: Card[]) => void)[] = [];
    const f = fixture({ workCards: () => new Promise((resolve) => asked.push(resolve)) });
    f.loader.setRange(0, 1);
    await answered(f, params(), ['w1']);
    await answered(f, params(), ['w1'], true);
    asked[0]?.([{ id: 'w1', title: 'before the change' }]);
    await settle();
    expect(f.loader.works.get('w1')).toBeUndefined();
    expect(asked).toHaveLength(2);
    asked[1]?.([{ id: 'w1', title: 'after the change' }]);
    await settle();
    expect(f.loader.works.get('w1')?.title).toBe('after the change');
  });
});

test('the same parameters scheduled again send nothing', async () => {
  const { loader, idCalls } = fixture();
  loader.schedule(params());
  await vi.advanceTimersByTimeAsync(60);
  loader.schedule(params());
  await vi.advanceTimersByTimeAsync(200);
  expect(idCalls).toHaveLength(1);
});

describe('first listing', () => {
  const early = (ids: Promise<string[]>) => {
    const asked: object[] = [];
    const calls = {
      workIds: (query: object) => {
        asked.push(query);
        return ids;
      },
      editionIds: (query: object) => {
        asked.push(query);
        return ids;
      },
    };
    return { asked, calls };
  };

  test('a plain first listing goes at once; a first search still waits', async () => {
    const plain = fixture();
    plain.loader.schedule(params());
    expect(plain.idCalls).toHaveLength(1);
    const search = fixture();
    search.loader.schedule(params({ search: 'a' }));
    expect(search.idCalls).toHaveLength(0);
  });

  // The answer asked by the start sequence serves only the same query, and only once.
  const cases: { name: string; asked: QueryParams; shown: QueryParams; answer: 'ok' | 'fails'; viewAsks: number }[] = [
    { name: 'the same query takes it', asked: params(), shown: params(), answer: 'ok', viewAsks: 0 },
    { name: 'another sort asks afresh', asked: params(), shown: params({ sort: 'year' }), answer: 'ok', viewAsks: 1 },
    { name: 'another mode asks afresh', asked: params(), shown: params({ mode: 'editions' }), answer: 'ok', viewAsks: 1 },
    { name: 'a failed answer is asked again', asked: params(), shown: params(), answer: 'fails', viewAsks: 1 },
  ];
  test.each(cases)('$name', async ({ asked, shown, answer, viewAsks }) => {
    const start = early(answer === 'ok' ? Promise.resolve(['w1', 'w2']) : Promise.reject(new Error('busy')));
    askEarly(asked, start.calls);
    expect(start.asked).toHaveLength(1);
    const f = fixture();
    f.loader.schedule(shown);
    await settle();
    expect(f.idCalls).toHaveLength(viewAsks);
    f.idCalls[0]?.resolve(['w3']);
    await settle();
    expect(f.loader.ids).toEqual(viewAsks === 0 ? ['w1', 'w2'] : ['w3']);
    expect(f.failures).toEqual([]);

    // Taken or dropped, it is gone: a second view asks for itself.
    const second = fixture();
    second.loader.schedule(params());
    expect(second.idCalls).toHaveLength(1);
  });

  test('an answer asked long before the view is shown is not used', async () => {
    const start = early(Promise.resolve(['old']));
    askEarly(params(), start.calls);
    await vi.advanceTimersByTimeAsync(10_000);
    const f = fixture();
    f.loader.schedule(params());
    expect(f.idCalls).toHaveLength(1);
  });
});

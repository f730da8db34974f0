// The library page's data: the identifier query (debounced, late answers dropped by request
// number), the card caches and the one card loader that fills the range on screen.

export type Mode = 'works' | 'editions';

export interface QueryParams {
  mode: Mode;
  search: string; // trimmed
  sort: string;
  descending: boolean;
  titleLanguage: string;
  filters: unknown;
  filtered: boolean;
}

export interface LoaderCalls<W, E> {
  workIds: (query: object) => Promise<string[]>;
  editionIds: (query: object) => Promise<string[]>;
  workCards: (ids: string[], titleLanguage: string, search: string | null) => Promise<W[]>;
  editionCards: (ids: string[], titleLanguage: string) => Promise<E[]>;
  failed: (error: unknown) => void;
  ready?: () => void;
}

export const SEARCH_WAIT = 120;
export const PLAIN_WAIT = 60;

export interface ListingView {
  mode: string;
  sort: string;
  descending: boolean;
  editionSort: string;
  editionDescending: boolean;
}

/** The parameters of the view's query; the start sequence asks the first one with the same. */
export function queryParams(
  view: ListingView,
  search: string,
  titleLanguage: string,
  filters: unknown,
  filtered: boolean,
): QueryParams {
  const mode: Mode = view.mode === 'editions' ? 'editions' : 'works';
  return {
    mode,
    search,
    sort: mode === 'editions' ? view.editionSort : view.sort,
    descending: mode === 'editions' ? view.editionDescending : view.descending,
    titleLanguage,
    filters,
    filtered,
  };
}

function queryOf(p: QueryParams): object {
  return {
    search: p.search === '' ? null : p.search,
    sort: p.sort,
    descending: p.descending,
    titleLanguage: p.titleLanguage,
    filters: p.filters,
  };
}

// The page load's first listing, asked while the start sequence still runs; the view's first query
// takes its answer when it asks the same.
let early: { key: string; ids: Promise<string[]>; at: number } | null = null;
// Past this the view asks afresh: the page did not show the library right after starting.
const EARLY_KEPT = 5000;

// Settled once the page's first listing is on screen: its first cards, an empty listing, or a failure.
let firstShown: () => void = () => {};
const firstShownPromise = new Promise<void>((resolve) => (firstShown = resolve));

/** The first listing shown, or `bound` milliseconds passed (the page may have started elsewhere). */
export function firstListingShown(bound: number): Promise<void> {
  return Promise.race([firstShownPromise, new Promise<void>((resolve) => setTimeout(resolve, bound))]);
}

export function askEarly(params: QueryParams, calls: Pick<LoaderCalls<never, never>, 'workIds' | 'editionIds'>): void {
  const query = queryOf(params);
  const ids = params.mode === 'editions' ? calls.editionIds(query) : calls.workIds(query);
  ids.catch(() => {}); // a failure is asked again by the view, which reports it
  early = { key: JSON.stringify(params), ids, at: Date.now() };
}

function takeEarly(params: QueryParams): Promise<string[]> | null {
  const taken = early;
  early = null;
  if (!taken || Date.now() - taken.at > EARLY_KEPT) return null;
  return taken.key === JSON.stringify(params) ? taken.ids : null;
}

export class LibraryLoader<W extends { id: string }, E extends { id: string }> {
  // Raw: tens of thousands of identifiers, always replaced whole, never deeply watched.
  ids: string[] = $state.raw([]);
  loaded = $state(false);
  shownMode: Mode = $state('works');
  shownSearch = $state('');
  filtered = $state(false);
  error: unknown = $state.raw(null);
  works: Map<string, W> = $state.raw(new Map());
  editions: Map<string, E> = $state.raw(new Map());
  scrollReset = $state(0);
  private missing = new Set<string>();
  private cacheKey = '';
  // Bumped whenever the caches are emptied, so that cards asked before are not stored after.
  private cacheGeneration = 0;
  private request = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private range: [number, number] = [0, 0];
  private loading = false;
  private readyMarked = false;
  private last: QueryParams | null = null;

  constructor(private readonly calls: LoaderCalls<W, E>) {}

  /** Any change of search, view, filters or language: the query after the wait. */
  schedule(params: QueryParams): void {
    // A store that notifies without a change (the same record set again) asks nothing.
    if (this.last && JSON.stringify(params) === JSON.stringify(this.last)) return;
    const first = this.last === null;
    this.last = params;
    if (this.timer !== undefined) clearTimeout(this.timer);
    // The view's first listing has nothing to gather: it goes at once.
    if (first && params.search === '') {
      this.timer = undefined;
      void this.send(params, false, takeEarly(params));
      return;
    }
    this.timer = setTimeout(
      () => {
        this.timer = undefined;
        void this.send(params, false);
      },
      params.search === '' ? PLAIN_WAIT : SEARCH_WAIT,
    );
  }

  /** The catalogue changed elsewhere: ask again at once, keeping the scroll position. */
  reload(): void {
    if (!this.last) return;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    void this.send(this.last, true);
  }

  stop(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.request++;
  }

  private async send(p: QueryParams, reload: boolean, asked: Promise<string[]> | null = null): Promise<void> {
    const mine = ++this.request;
    const query = queryOf(p);
    const ask = () => (p.mode === 'editions' ? this.calls.editionIds(query) : this.calls.workIds(query));
    let ids: string[];
    try {
      ids = await (asked ? asked.catch(ask) : ask());
    } catch (e) {
      if (mine === this.request) this.error = e;
      this.calls.failed(e);
      firstShown();
      return;
    }
    if (mine !== this.request) return;
    const key = JSON.stringify([p.titleLanguage, p.search, p.mode]);
    if (reload || key !== this.cacheKey) {
      this.works = new Map();
      this.editions = new Map();
      this.missing = new Set();
      this.cacheKey = key;
      this.cacheGeneration++;
    }
    this.error = null;
    this.ids = ids;
    this.shownMode = p.mode;
    this.shownSearch = p.search;
    this.filtered = p.filtered;
    this.titleLanguage = p.titleLanguage;
    if (!reload) this.scrollReset++;
    this.loaded = true;
    if (ids.length === 0) firstShown();
    void this.loadCards();
  }

  private titleLanguage = '';

  /** The grid's range of indexes on screen. */
  setRange(start: number, end: number): void {
    this.range = [start, end];
    void this.loadCards();
  }

  private wanted(): string[] {
    const cache: Map<string, unknown> = this.shownMode === 'editions' ? this.editions : this.works;
    const out: string[] = [];
    for (const id of this.ids.slice(this.range[0], this.range[1])) {
      if (!cache.has(id) && !this.missing.has(id) && !out.includes(id)) out.push(id);
    }
    return out;
  }

  private async loadCards(): Promise<void> {
    if (this.loading) return;
    this.loading = true;
    try {
      for (let ids = this.wanted(); ids.length > 0; ids = this.wanted()) {
        const generation = this.cacheGeneration;
        const mode = this.shownMode;
        let cards: { id: string }[];
        try {
          cards =
            mode === 'editions'
              ? await this.calls.editionCards(ids, this.titleLanguage)
              : await this.calls.workCards(ids, this.titleLanguage, this.shownSearch === '' ? null : this.shownSearch);
        } catch (e) {
          this.error = e;
          this.calls.failed(e);
          firstShown();
          return;
        }
        if (generation !== this.cacheGeneration) continue;
        const cache = new Map<string, unknown>(mode === 'editions' ? this.editions : this.works);
        for (const c of cards) cache.set(c.id, c);
        for (const id of ids) if (!cache.has(id)) this.missing.add(id);
        if (mode === 'editions') this.editions = cache as Map<string, E>;
        else this.works = cache as Map<string, W>;
        if (!this.readyMarked && cards.length > 0) {
          this.readyMarked = true;
          this.calls.ready?.();
          firstShown();
        }
      }
    } finally {
      this.loading = false;
    }
  }

  /** A card replaced in place (a new poster). */
  putWork(card: W): void {
    const next = new Map(this.works);
    next.set(card.id, card);
    this.works = next;
  }
}

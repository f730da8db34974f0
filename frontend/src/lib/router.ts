// The in-page history: routes, back and forward through the browser's history, the leave guard.
import { get, writable, type Readable } from 'svelte/store';

export type FromList = 'wishlist' | 'watchlist' | 'diary' | 'stats';

export type Route =
  | { name: 'library' }
  | { name: 'work'; id: string; from?: FromList; edition?: string }
  | { name: 'new-work' }
  | { name: 'wishlist' }
  | { name: 'watchlist' }
  | { name: 'diary' }
  | { name: 'stats'; year?: number }
  | { name: 'settings'; section?: string }
  | { name: 'import'; source?: string }
  | { name: 'source-match'; ids?: string[]; keepLocal?: boolean };

export type RouteName = Route['name'];
export type LeaveGuard = () => Promise<boolean>;

interface HistoryEntry {
  run: string;
  index: number;
}

export interface HistoryLike {
  readonly state: unknown;
  pushState(state: unknown, unused: string): void;
  replaceState(state: unknown, unused: string): void;
  go(delta: number): void;
  back(): void;
  forward(): void;
}

export interface KeyLike {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  preventDefault(): void;
}

const sameRoute = (a: Route, b: Route) => JSON.stringify(a) === JSON.stringify(b);

export class Router {
  private entries: Route[] = [{ name: 'library' }];
  private index = 0;
  private guard: LeaveGuard | undefined;
  private skip = false;
  private readonly routeStore = writable<Route>({ name: 'library' });
  private readonly versionStore = writable(0);
  readonly run: string;

  constructor(
    private readonly history: HistoryLike,
    run: string = Math.random().toString(36).slice(2),
  ) {
    this.run = run;
    this.history.replaceState({ run: this.run, index: 0 } satisfies HistoryEntry, '');
  }

  get route(): Readable<Route> {
    return { subscribe: this.routeStore.subscribe };
  }

  get libraryVersion(): Readable<number> {
    return { subscribe: this.versionStore.subscribe };
  }

  current(): Route {
    return get(this.routeStore);
  }

  // Read by tests and diagnostics only.
  snapshot(): { entries: Route[]; index: number; guarded: boolean } {
    return { entries: [...this.entries], index: this.index, guarded: this.guard !== undefined };
  }

  setLeaveGuard(guard: LeaveGuard | undefined): void {
    this.guard = guard;
  }

  libraryChanged(): void {
    this.versionStore.update((v) => v + 1);
  }

  async go(route: Route, replace = false): Promise<void> {
    if (this.guard && !(await this.guard())) return;
    this.guard = undefined;
    if (!sameRoute(route, this.entries[this.index] as Route)) {
      if (!replace) this.index++;
      this.entries = [...this.entries.slice(0, this.index), route];
      const entry: HistoryEntry = { run: this.run, index: this.index };
      if (replace) this.history.replaceState(entry, '');
      else this.history.pushState(entry, '');
    }
    this.routeStore.set(route);
  }

  // The browser's history event.
  async onPopState(state: unknown): Promise<void> {
    if (this.skip) {
      this.skip = false;
      return;
    }
    const entry = state as Partial<HistoryEntry> | null;
    if (!entry || entry.run !== this.run || typeof entry.index !== 'number') return;
    const target = this.entries[entry.index];
    if (!target) return;
    if (this.guard && !(await this.guard())) {
      // Put the browser back where the router still is.
      this.skip = true;
      this.history.go(this.index - entry.index);
      return;
    }
    this.guard = undefined;
    this.index = entry.index;
    this.routeStore.set(target);
  }

  onKey(event: KeyLike): void {
    if (!event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return;
    if (event.key === 'ArrowLeft') {
      event.preventDefault();
      this.history.back();
    } else if (event.key === 'ArrowRight') {
      event.preventDefault();
      this.history.forward();
    }
  }

  install(target: Window): () => void {
    const pop = (e: PopStateEvent) => void this.onPopState(e.state);
    const key = (e: KeyboardEvent) => this.onKey(e);
    target.addEventListener('popstate', pop);
    target.addEventListener('keydown', key, true);
    return () => {
      target.removeEventListener('popstate', pop);
      target.removeEventListener('keydown', key, true);
    };
  }
}

let instance: Router | undefined;

// The page's one router, made at load time against the window's history.
export function startRouter(target: Window = window): Router {
  instance = new Router(target.history);
  instance.install(target);
  return instance;
}

export function router(): Router {
  if (!instance) throw new Error('router not started');
  return instance;
}

// The sidebar section a route highlights.
export type Section = 'library' | 'settings' | 'diary' | 'stats' | 'watchlist' | 'wishlist';

export function highlightedSection(route: Route): Section {
  switch (route.name) {
    case 'import':
    case 'settings':
      return 'settings';
    case 'diary':
    case 'stats':
    case 'watchlist':
    case 'wishlist':
      return route.name;
    case 'work':
      return route.from ?? 'library';
    default:
      return 'library';
  }
}

// The background job that completes the links of a selection of works, one after the other, and
// saves each changed work at once. Held in the page only.
import { get, writable } from 'svelte/store';
import { api } from '../api';
import { completable, completeWorkLinks, hasLookupId, type Completion, type LinkedWork } from '../links';
import { router } from '../router';

export interface LinksJobState {
  ids: string[];
  next: number;
  running: boolean;
  stopping: boolean;
  completed: number;
  unchanged: number;
  noId: number;
  notFound: number;
  failed: number;
}

export const linksJobActive = (s: LinksJobState) => s.ids.length > 0;
export const linksJobFinished = (s: LinksJobState) => s.next >= s.ids.length;

type Counter = 'completed' | 'unchanged' | 'noId' | 'notFound' | 'failed';

export interface LinksJobDeps {
  read(id: string): Promise<LinkedWork & Record<string, unknown>>;
  complete(work: LinkedWork): Promise<Completion>;
  save(work: LinkedWork & Record<string, unknown>): Promise<unknown>;
  reload(): void;
  warn(text: string, id: string, error: unknown): void;
}

const idle = (): LinksJobState => ({
  ids: [],
  next: 0,
  running: false,
  stopping: false,
  completed: 0,
  unchanged: 0,
  noId: 0,
  notFound: 0,
  failed: 0,
});

export function createLinksJob(deps: LinksJobDeps) {
  const state = writable<LinksJobState>(idle());
  const count = (c: Counter) => state.update((s) => ({ ...s, [c]: s[c] + 1 }));

  async function one(id: string): Promise<void> {
    try {
      const work = await deps.read(id);
      if (!completable(work) || !hasLookupId(work)) return count('noId');
      const { links, added, found } = await deps.complete(work);
      if (!found) return count('notFound');
      if (added.length === 0) return count('unchanged');
      await deps.save({ ...work, externalIds: links });
      count('completed');
    } catch (error) {
      deps.warn('could not complete the links of', id, error);
      count('failed');
    }
  }

  async function run(): Promise<void> {
    state.update((s) => ({ ...s, running: true, stopping: false }));
    try {
      for (;;) {
        const s = get(state);
        if (s.next >= s.ids.length || s.stopping) break;
        await one(s.ids[s.next] ?? '');
        state.update((x) => ({ ...x, next: x.next + 1 }));
      }
    } finally {
      state.update((s) => ({ ...s, running: false, stopping: false }));
      if (get(state).completed > 0) deps.reload();
    }
  }

  return {
    subscribe: state.subscribe,
    start(ids: string[]): Promise<void> {
      if (get(state).running) return Promise.resolve();
      state.set({ ...idle(), ids: [...ids] });
      return run();
    },
    resume(): Promise<void> {
      const s = get(state);
      if (s.running || linksJobFinished(s)) return Promise.resolve();
      return run();
    },
    stop(): void {
      if (get(state).running) state.update((s) => ({ ...s, stopping: true }));
    },
    close(): void {
      if (!get(state).running) state.set(idle());
    },
  };
}

export const linksJob = createLinksJob({
  read: async (id) => ((await api.workDetails({ id })) as { work: LinkedWork & Record<string, unknown> }).work,
  complete: (work) => completeWorkLinks(work),
  save: (work) => api.saveWork({ work: work as never, imports: [] }),
  reload: () => router().libraryChanged(),
  warn: (text, id, error) => console.warn(text, id, failureText(error)),
});

// The code and the message of a command's rejection, for the console.
export function failureText(error: unknown): string {
  if (error && typeof error === 'object' && 'code' in error) {
    const { code, message } = error as { code: unknown; message?: unknown };
    return message ? `${String(code)}: ${String(message)}` : String(code);
  }
  return String(error);
}

export interface LinksJobTexts {
  completed(count: number): string;
  unchanged(count: number): string;
  noId(count: number): string;
  notFound(count: number): string;
  failed(count: number): string;
}

// The counters above 0, in a fixed order, each kept on one line.
export function linksJobCounters(s: LinksJobState, texts: LinksJobTexts): string {
  const order: Counter[] = ['completed', 'unchanged', 'noId', 'notFound', 'failed'];
  return order
    .filter((c) => s[c] > 0)
    .map((c) => texts[c](s[c]).replace(/ /g, '\u00a0'))
    .join(' · ');
}

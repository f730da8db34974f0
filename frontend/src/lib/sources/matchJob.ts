// The one matching job of the window: walks a list of works, links the sure matches, keeps the rest to choose.
import { get, writable, type Readable } from 'svelte/store';
import { providerOf, type Kind, type SourceEntry } from './entries';
import { kindOf, searchLanguage, seriesFallback, shownTitle, sideToSave, sureMatch, type Hit, type MatchedWork } from './matching';
import { initialChoices, withChoices, type MergeResult } from './review';

export interface JobWork extends MatchedWork {
  id: string;
  kind: string;
  [member: string]: unknown;
}

export interface Candidate {
  hit: Hit;
  media: Kind;
}

export type Outcome = null | 'skipped' | { linked: string; series: boolean } | { error: string };

export interface Choice {
  workId: string;
  title: string;
  year: number | null;
  work: JobWork;
  hasPoster: boolean;
  candidates: Candidate[];
  outcome: Outcome;
}

export interface Listed {
  workId: string;
  title: string;
  year: number | null;
}

export interface JobState {
  ids: string[];
  next: number;
  running: boolean;
  stopping: boolean;
  matched: number;
  seriesFound: number;
  choices: Choice[];
  notFound: Listed[];
  failed: (Listed & { error: string })[];
  linking: string[];
  source: SourceEntry | null;
  keepLocal: boolean;
}

export interface JobCalls {
  details(id: string): Promise<{ work: JobWork; artworks: { owner: unknown; role: string }[] }>;
  search(args: { source: string; query: string; year: number | null; kind: Kind; language: string | null }): Promise<Hit[]>;
  merge(args: { source: string; draft: JobWork; id: string; kind: Kind }): Promise<MergeResult<JobWork>>;
  save(args: { work: JobWork; imports: unknown[] }): Promise<{ value: JobWork }>;
  saveChildren(args: { seriesId: string; seasons: unknown[] }): Promise<unknown>;
  importImage(args: { source: string; workId: string; reference: string; role: 'poster'; main: boolean }): Promise<unknown>;
  changed(): Promise<void>;
  errorText(failure: unknown): string;
}

export const emptyJob = (): JobState => ({
  ids: [],
  next: 0,
  running: false,
  stopping: false,
  matched: 0,
  seriesFound: 0,
  choices: [],
  notFound: [],
  failed: [],
  linking: [],
  source: null,
  keepLocal: false,
});

export const waiting = (s: JobState) => s.choices.filter((c) => c.outcome === null).length;
export const finished = (s: JobState) => s.ids.length > 0 && s.next >= s.ids.length && !s.running;
export const active = (s: JobState) => s.ids.length > 0 && (s.running || s.next < s.ids.length || waiting(s) > 0);
export const serves = (s: JobState, ids: readonly string[]) =>
  s.ids.length === ids.length && s.ids.every((id, i) => id === ids[i]);

const hasPosterOf = (id: string, artworks: { owner: unknown; role: string }[]) =>
  artworks.some((a) => (a.owner as { work?: string } | null)?.work === id && a.role === 'poster');

export class MatchJob implements Readable<JobState> {
  private readonly state = writable<JobState>(emptyJob());
  readonly subscribe = this.state.subscribe;

  constructor(private readonly calls: JobCalls) {}

  current(): JobState {
    return get(this.state);
  }

  private update(change: (s: JobState) => Partial<JobState>): void {
    this.state.update((s) => ({ ...s, ...change(s) }));
  }

  start(ids: readonly string[], options: { source: SourceEntry; keepLocal: boolean }): Promise<void> {
    if (this.current().running) return Promise.resolve();
    this.state.set({ ...emptyJob(), ids: [...ids], source: options.source, keepLocal: options.keepLocal });
    return this.run();
  }

  resume(): Promise<void> {
    const s = this.current();
    if (s.running || s.next >= s.ids.length) return Promise.resolve();
    return this.run();
  }

  stop(): void {
    if (this.current().running) this.update(() => ({ stopping: true }));
  }

  private async run(): Promise<void> {
    this.update(() => ({ running: true, stopping: false }));
    try {
      for (;;) {
        const s = this.current();
        if (s.next >= s.ids.length || s.stopping) break;
        const id = s.ids[s.next]!;
        try {
          await this.matchOne(id);
        } catch (failure) {
          this.update((st) => ({ failed: [...st.failed, { workId: id, title: id, year: null, error: this.calls.errorText(failure) }] }));
        }
        this.update((st) => ({ next: st.next + 1 }));
      }
    } finally {
      this.update(() => ({ running: false, stopping: false }));
      await this.calls.changed().catch(() => undefined);
    }
  }

  private async searchBoth(work: JobWork, kind: Kind, source: string): Promise<Hit[]> {
    const args = { source, query: shownTitle(work), year: work.year, kind, language: searchLanguage(work) };
    const hits = await this.calls.search(args);
    if (hits.length === 0 && work.year != null) return this.calls.search({ ...args, year: null });
    return hits;
  }

  private async matchOne(id: string): Promise<void> {
    const { work, artworks } = await this.calls.details(id);
    const listed = { workId: id, title: shownTitle(work), year: work.year };
    try {
      const { source } = this.current();
      if (source === null) throw new Error('no source');
      const kind = kindOf(work);
      const hasPoster = hasPosterOf(id, artworks);
      const provider = providerOf(source, kind);
      const known = (work.externalIds ?? []).find((e) => e.provider === provider)?.value.trim() ?? '';
      if (provider !== null && known !== '') {
        await this.link(work, known, kind, hasPoster, false);
        this.update((s) => ({ matched: s.matched + 1 }));
        return;
      }
      const hits = await this.searchBoth(work, kind, source.id);
      const sure = sureMatch(work, hits);
      if (sure) {
        await this.link(work, sure.id, kind, hasPoster, true);
        this.update((s) => ({ matched: s.matched + 1 }));
        return;
      }
      const candidates: Candidate[] = hits.slice(0, 5).map((hit) => ({ hit, media: kind }));
      if (kind === 'movie') {
        const series = await this.searchBoth(work, 'series', source.id);
        const fallback = seriesFallback(work, hits, series);
        if (fallback) {
          await this.link(work, fallback.id, 'series', hasPoster, true);
          this.update((s) => ({ matched: s.matched + 1, seriesFound: s.seriesFound + 1 }));
          return;
        }
        candidates.push(...series.slice(0, 5).map((hit) => ({ hit, media: 'series' as const })));
      }
      if (candidates.length === 0) {
        this.update((s) => ({ notFound: [...s.notFound, listed] }));
      } else {
        this.update((s) => ({ choices: [...s.choices, { ...listed, work, hasPoster, candidates, outcome: null }] }));
      }
    } catch (failure) {
      this.update((s) => ({ failed: [...s.failed, { ...listed, error: this.calls.errorText(failure) }] }));
    }
  }

  // The work is read again just before the merge when time may have passed since it was loaded.
  private async link(work: JobWork, sourceId: string, kind: Kind, hasPoster: boolean, fresh: boolean): Promise<void> {
    const { source, keepLocal } = this.current();
    if (source === null) throw new Error('no source');
    const draft = fresh ? (await this.calls.details(work.id)).work : work;
    const merge = await this.calls.merge({ source: source.id, draft, id: sourceId, kind });
    // The source's side keeps the work's value wherever the merge would not take the source's unasked,
    // so an empty source value never erases what the user entered.
    const side =
      sideToSave(merge.hasBase, keepLocal, draft) === 'local'
        ? merge.local
        : withChoices(merge.remote, draft, merge.diffs, initialChoices(merge.diffs));
    const saved = await this.calls.save({ work: side, imports: merge.imports });
    const savedId = saved.value?.id ?? draft.id;
    if (merge.seasons.length > 0) await this.calls.saveChildren({ seriesId: savedId, seasons: merge.seasons });
    const poster = merge.images.posters[0];
    if (!hasPoster && poster) {
      await this.calls
        .importImage({ source: poster.source || source.id, workId: savedId, reference: poster.reference, role: 'poster', main: true })
        .catch(() => undefined);
    }
  }

  private settle(workId: string, outcome: Outcome): void {
    this.update((s) => {
      const choices = s.choices.map((c) => (c.workId === workId ? { ...c, outcome } : c));
      return { choices: choices.every((c) => c.outcome !== null) ? [] : choices };
    });
  }

  async choose(choice: Choice, candidate: Candidate): Promise<void> {
    const s = this.current();
    if (s.linking.includes(choice.workId)) return;
    const mine = s.choices.find((c) => c.workId === choice.workId);
    if (!mine || mine.outcome !== null) return;
    this.update((st) => ({ linking: [...st.linking, choice.workId] }));
    try {
      await this.link(choice.work, candidate.hit.id, candidate.media, choice.hasPoster, true);
      const series = candidate.media === 'series';
      this.update((st) => ({ matched: st.matched + 1, seriesFound: st.seriesFound + (series ? 1 : 0) }));
      const year = candidate.hit.year;
      this.settle(choice.workId, { linked: year != null ? `${candidate.hit.title} (${year})` : candidate.hit.title, series });
      await this.calls.changed().catch(() => undefined);
    } catch (failure) {
      const error = this.calls.errorText(failure);
      this.settle(choice.workId, { error });
      this.update((st) => ({ failed: [...st.failed, { workId: choice.workId, title: choice.title, year: choice.year, error }] }));
    } finally {
      this.update((st) => ({ linking: st.linking.filter((id) => id !== choice.workId) }));
    }
  }

  skip(choice: Choice): void {
    this.settle(choice.workId, 'skipped');
  }
}

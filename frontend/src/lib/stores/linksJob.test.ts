import { get } from 'svelte/store';
import { describe, expect, test } from 'vitest';
import type { Completion, LinkedWork } from '../links';
import { createLinksJob, linksJobCounters, linksJobFinished, type LinksJobState } from './linksJob';
import { en } from '../i18n/en';

type Work = LinkedWork & Record<string, unknown> & { id: string };

const works: Record<string, Work> = {
  added: { id: 'added', kind: 'movie', externalIds: [{ provider: 'imdb', value: 'tt0133093', label: null }] },
  same: { id: 'same', kind: 'series', externalIds: [{ provider: 'tmdb_tv', value: '1399', label: null }] },
  missing: { id: 'missing', kind: 'movie', externalIds: [{ provider: 'wikidata', value: 'Q2', label: null }] },
  episode: { id: 'episode', kind: 'episode', externalIds: [{ provider: 'imdb', value: 'tt1', label: null }] },
  other: { id: 'other', kind: 'movie', externalIds: [{ provider: 'other', value: 'https://x', label: null }] },
  refused: { id: 'refused', kind: 'movie', externalIds: [{ provider: 'imdb', value: 'tt0000429', label: null }] },
  unsaved: { id: 'unsaved', kind: 'movie', externalIds: [{ provider: 'imdb', value: 'tt5', label: null }] },
};

function harness() {
  const log = { read: [] as string[], sent: [] as string[], saved: [] as Work[], reloads: 0, warnings: [] as string[] };
  let gate: Promise<void> | null = null;
  const job = createLinksJob({
    async read(id) {
      log.read.push(id);
      if (gate) await gate;
      const w = works[id];
      if (!w) throw { code: 'not_found', message: 'no work', issues: [] };
      return structuredClone(w);
    },
    async complete(work): Promise<Completion> {
      const w = work as unknown as Work;
      log.sent.push(w.id);
      if (w.id === 'refused') throw { code: 'extension.failed', message: 'Wikidata answered 429', issues: [] };
      if (w.id === 'missing') return { links: w.externalIds, added: [], found: false };
      if (w.id === 'same') return { links: w.externalIds, added: [], found: true };
      const extra = { provider: 'letterboxd', value: 'x', label: null };
      return { links: [...w.externalIds, extra], added: ['letterboxd'], found: true };
    },
    async save(work) {
      if ((work as unknown as Work).id === 'unsaved') throw { code: 'validation', message: 'refused', issues: [] };
      log.saved.push(work as unknown as Work);
    },
    reload: () => log.reloads++,
    warn: (text, id) => log.warnings.push(`${text} ${id}`),
  });
  return { job, log, hold: (p: Promise<void> | null) => (gate = p) };
}

const counters = (s: LinksJobState) => [s.completed, s.unchanged, s.noId, s.notFound, s.failed];

describe('linksJob', () => {
  test('each work is counted once and only completed works are saved', async () => {
    const { job, log } = harness();
    await job.start(['added', 'same', 'missing', 'episode', 'other', 'refused', 'gone', 'unsaved', 'added']);
    const s = get(job);
    expect(counters(s)).toEqual([2, 1, 2, 1, 3]);
    expect(s.next).toBe(9);
    expect(s.running).toBe(false);
    expect(linksJobFinished(s)).toBe(true);
    // Works that are not movies or series, or have no lookup id, never reach the extension.
    expect(log.sent).toEqual(['added', 'same', 'missing', 'refused', 'unsaved', 'added']);
    expect(log.saved.map((w) => [w.id, w.externalIds.map((e) => e.provider)])).toEqual([
      ['added', ['imdb', 'letterboxd']],
      ['added', ['imdb', 'letterboxd']],
    ]);
    expect(log.warnings).toEqual([
      'could not complete the links of refused',
      'could not complete the links of gone',
      'could not complete the links of unsaved',
    ]);
    expect(log.reloads).toBe(1);
  });

  test('no reload when nothing was completed', async () => {
    const { job, log } = harness();
    await job.start(['same', 'missing', 'refused']);
    expect(counters(get(job))).toEqual([0, 1, 0, 1, 1]);
    expect(log.reloads).toBe(0);
    expect(log.saved).toEqual([]);
  });

  test('stop finishes the work in hand; resume goes on from the next one with the same counters', async () => {
    const { job, log, hold } = harness();
    let release!: () => void;
    hold(new Promise((r) => (release = r)));
    const first = job.start(['added', 'same', 'added', 'missing']);
    await Promise.resolve();
    job.stop();
    // A second start while running is ignored.
    await job.start(['other']);
    hold(null);
    release();
    await first;
    let s = get(job);
    expect(s.running).toBe(false);
    expect(s.stopping).toBe(false);
    expect(s.next).toBe(1);
    expect(counters(s)).toEqual([1, 0, 0, 0, 0]);
    expect(log.reloads).toBe(1);
    job.close();
    expect(get(job).ids).toEqual([]);

    await job.start(['added', 'same', 'missing']);
    s = get(job);
    expect(counters(s)).toEqual([1, 1, 0, 1, 0]);
    await job.resume(); // finished: nothing more
    expect(log.read).toEqual(['added', 'added', 'same', 'missing']);
  });

  test('a stopped job resumes', async () => {
    const { job, log, hold } = harness();
    let release!: () => void;
    hold(new Promise((r) => (release = r)));
    const run = job.start(['same', 'added', 'missing']);
    await Promise.resolve();
    job.stop();
    hold(null);
    release();
    await run;
    expect(get(job).next).toBe(1);
    await job.resume();
    const s = get(job);
    expect(s.next).toBe(3);
    expect(counters(s)).toEqual([1, 1, 0, 1, 0]);
    expect(log.read).toEqual(['same', 'added', 'missing']);
  });
});

test('the counter line shows the counters above 0, each on one line', () => {
  const s = (over: Partial<LinksJobState>): LinksJobState => ({
    ids: [],
    next: 0,
    running: false,
    stopping: false,
    completed: 0,
    unchanged: 0,
    noId: 0,
    notFound: 0,
    failed: 0,
    ...over,
  });
  const t = en.extensions.job;
  expect(linksJobCounters(s({ completed: 1 }), t)).toBe('1\u00a0completed');
  expect(linksJobCounters(s({ completed: 2, noId: 3, failed: 1 }), t)).toBe(
    '2\u00a0completed · 3\u00a0without\u00a0id · 1\u00a0failed',
  );
  expect(linksJobCounters(s({ unchanged: 4, notFound: 5 }), t)).toBe('4\u00a0unchanged · 5\u00a0not\u00a0found');
  expect(linksJobCounters(s({}), t)).toBe('');
});

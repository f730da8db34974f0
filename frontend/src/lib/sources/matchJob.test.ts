import { describe, expect, it } from 'vitest';
import { sourceEntry } from './entries';
import { MatchJob, active, finished, waiting, type JobCalls, type JobWork } from './matchJob';
import type { Hit } from './matching';
import type { MergeResult } from './review';

const source = sourceEntry({ id: 'filmdb', name: 'FilmDB', ready: true, movieProvider: 'filmdb', seriesProvider: 'filmdb_tv' });

function movie(id: string, originalTitle: string, year: number | null, extra: Partial<JobWork> = {}): JobWork {
  return { id, kind: 'movie', originalTitle, year, titles: [], externalIds: [], notes: null, ...extra };
}

// A library and a source in memory; every call is recorded.
function fake(
  works: JobWork[],
  hits: Record<string, Hit[]>,
  failing: Set<string> = new Set(),
  reshape: (m: MergeResult<JobWork>) => MergeResult<JobWork> = (m) => m,
) {
  const log: string[] = [];
  const saved: JobWork[] = [];
  const library = new Map(works.map((w) => [w.id, w]));
  let job: MatchJob | null = null;
  const calls: JobCalls = {
    async details(id) {
      log.push(`details ${id}`);
      return { work: structuredClone(library.get(id)!), artworks: [] };
    },
    async search({ query, year, kind }) {
      log.push(`search ${query} ${year} ${kind}`);
      if (failing.has(query)) throw { code: 'source.failed', message: 'timed out', issues: [] };
      return hits[`${kind}:${query}`] ?? [];
    },
    async merge({ draft, id, kind }) {
      log.push(`merge ${draft.id} ${id} ${kind}`);
      if (failing.has(id)) throw { code: 'source.failed', message: 'gone', issues: [] };
      const remote = { ...draft, overview: `from ${id}` };
      return reshape({ hasBase: false, local: draft, remote, diffs: [], imports: [], images: { posters: [], backdrops: [] }, seasons: [] });
    },
    async save({ work }) {
      saved.push(work);
      library.set(work.id, work);
      if (work.id === 'stop-here') job?.stop();
      return { value: work };
    },
    async saveChildren() {},
    async importImage() {},
    async changed() {
      log.push('changed');
    },
    errorText: (f) => (f as { message: string }).message,
  };
  job = new MatchJob(calls);
  return { job, log, saved, library };
}

describe('match job', () => {
  it('links sure matches and known ids, keeps choices, lists the not found and goes on after a failure', async () => {
    const works = [
      movie('a', 'Heat', 1995),
      movie('b', 'Known', 2000, { externalIds: [{ provider: 'filmdb', value: ' 42 ' }] }),
      movie('c', 'Crash', 2004),
      movie('d', 'Nowhere', 2010),
      movie('e', 'Broken', 2011),
      movie('f', 'Chernobyl', 2019),
    ];
    const { job, log, saved } = fake(
      works,
      {
        'movie:Heat': [{ id: 'h1', title: 'Heat', year: 1995 }],
        'movie:Crash': [
          { id: 'c1', title: 'Crash', year: 2004 },
          { id: 'c2', title: 'Crash', year: 2004 },
        ],
        'movie:Chernobyl': [{ id: 'x', title: 'Chernobyl Diaries', year: 2012 }, { id: 'y', title: 'Other', year: 2019 }],
        'series:Chernobyl': [{ id: 'cs', title: 'Chernobyl', year: 2019 }],
      },
      new Set(['Broken']),
    );
    await job.start(['a', 'b', 'c', 'd', 'e', 'f'], { source, keepLocal: false });
    const s = job.current();
    expect([s.matched, s.seriesFound, s.next, s.running]).toEqual([3, 1, 6, false]);
    expect(saved.map((w) => [w.id, w.overview])).toEqual([
      ['a', 'from h1'],
      ['b', 'from 42'],
      ['f', 'from cs'],
    ]);
    expect(s.choices.map((c) => [c.workId, c.candidates.map((k) => `${k.media}:${k.hit.id}`)])).toEqual([['c', ['movie:c1', 'movie:c2']]]);
    expect(s.notFound.map((n) => n.workId)).toEqual(['d']);
    expect(s.failed).toEqual([{ workId: 'e', title: 'Broken', year: 2011, error: 'timed out' }]);
    // A work without hits for its year is searched again without one; the known id needs no search.
    expect(log).toContain('search Nowhere null movie');
    expect(log.some((l) => l.startsWith('search Known'))).toBe(false);
    expect([waiting(s), finished(s), active(s)]).toEqual([1, true, true]);
    expect(log.at(-1)).toBe('changed');
  });

  it('a choice merges the work as it is now, not as first loaded; the last settled choice empties the list', async () => {
    const { job, library, saved } = fake([movie('c', 'Crash', 2004), movie('g', 'Gone', 2004)], {
      'movie:Crash': [
        { id: 'c1', title: 'Crash', year: 2004 },
        { id: 'c2', title: 'Crash', year: 2004, originalTitle: 'Crash' },
      ],
      'movie:Gone': [
        { id: 'g1', title: 'Gone', year: 2001 },
        { id: 'g2', title: 'Gone', year: 2002 },
      ],
    });
    await job.start(['c', 'g'], { source, keepLocal: true });
    const [crash, gone] = job.current().choices;
    // Notes written while the choice waited.
    library.set('c', { ...library.get('c')!, notes: 'seen twice' });
    await job.choose(crash!, crash!.candidates[1]!);
    expect(saved.map((w) => [w.id, w.notes])).toEqual([['c', 'seen twice']]);
    expect(job.current().choices[0]!.outcome).toEqual({ linked: 'Crash (2004)', series: false });
    job.skip(gone!);
    expect(job.current().choices).toEqual([]);
    expect(job.current().matched).toBe(1);
  });

  it('a series candidate chosen links the work as a series and counts it among the series', async () => {
    const { job, log } = fake([movie('f', 'Fargo', 1996)], {
      'movie:Fargo': [
        { id: 'm1', title: 'Fargo', year: 1990 },
        { id: 'm2', title: 'Fargo Road', year: 1996 },
      ],
      'series:Fargo': [{ id: 's1', title: 'Fargo', year: 2014 }],
    });
    await job.start(['f'], { source, keepLocal: false });
    const [choice] = job.current().choices;
    expect(choice!.candidates.map((c) => `${c.media}:${c.hit.id}`)).toEqual(['movie:m1', 'movie:m2', 'series:s1']);
    await job.choose(choice!, choice!.candidates[2]!);
    expect([job.current().matched, job.current().seriesFound]).toEqual([1, 1]);
    expect(log.filter((l) => l.startsWith('merge'))).toEqual(['merge f s1 series']);
  });

  it('stops after the current work and resumes with the next one', async () => {
    const works = ['a', 'stop-here', 'c'].map((id) => movie(id, id, 2000));
    const hits = Object.fromEntries(works.map((w) => [`movie:${w.id}`, [{ id: `s-${w.id}`, title: w.id, year: 2000 }]]));
    const { job, saved } = fake(works, hits);
    await job.start(['a', 'stop-here', 'c'], { source, keepLocal: false });
    expect([job.current().next, job.current().running, saved.length]).toEqual([2, false, 2]);
    expect([finished(job.current()), active(job.current())]).toEqual([false, true]);
    await job.resume();
    expect([job.current().next, saved.map((w) => w.id)]).toEqual([3, ['a', 'stop-here', 'c']]);
  });

  it('saves the source\'s side with the values it does not take by itself put back from the work', async () => {
    const { job, saved } = fake(
      [movie('a', 'Heat', 1995, { overview: 'my words', runtimeMin: 171 })],
      { 'movie:Heat': [{ id: 'h', title: 'Heat', year: 1995 }] },
      new Set(),
      (m) => ({
        ...m,
        remote: { ...m.remote, overview: null, runtimeMin: 170 },
        diffs: [
          { field: 'overview', local: 'my words', remote: '', conflict: true, bothChanged: false, useRemote: false, sources: ['filmdb'] },
          { field: 'runtimeMin', local: '171', remote: '170', conflict: true, bothChanged: false, useRemote: true, sources: ['filmdb'] },
        ],
      }),
    );
    await job.start(['a'], { source, keepLocal: false });
    expect(saved.map((w) => [w.overview, w.runtimeMin])).toEqual([['my words', 170]]);
  });

  it('a link that fails after the search counts the work as failed and saves nothing for it', async () => {
    const { job, saved } = fake([movie('a', 'Heat', 1995), movie('b', 'Ronin', 1998)], {
      'movie:Heat': [{ id: 'bad', title: 'Heat', year: 1995 }],
      'movie:Ronin': [{ id: 'r', title: 'Ronin', year: 1998 }],
    }, new Set(['bad']));
    await job.start(['a', 'b'], { source, keepLocal: false });
    expect(job.current().failed.map((f) => [f.workId, f.error])).toEqual([['a', 'gone']]);
    expect(saved.map((w) => w.id)).toEqual(['b']);
  });
});

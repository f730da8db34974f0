// Timing of the work page of a large series: RVH_BENCH=1 runs it, else skipped. It reports
// work_details through the loopback host beside the sqlite3 program reading the same rows, and the
// page's time from the answer to its first paint after it, in Chromium (with a Playwright trace).
import { execFileSync } from 'node:child_process';
import { expect, test } from './host';
import { anyId, call, saveWork, sqlite, workId } from './work-fixture';

const SEASONS = 15;
const EPISODES = 50; // per season: 750 in all
const FILES = 400;
const SERIES = workId(1);
const EDITION = anyId(0xed17, 1);

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? Number.NaN;

test('work page of a 750-episode series with a 400-file edition', async ({ page, host, context }, info) => {
  test.skip(!process.env.RVH_BENCH, 'RVH_BENCH is not set');
  test.setTimeout(240_000);
  await page.goto(host.url);
  await saveWork(page, { id: SERIES, title: 'The Long Series', kind: 'series', actors: 30 });
  const seasons = Array.from({ length: SEASONS }, (_, s) => ({
    season: { id: anyId(0x5ea5, s + 1), kind: 'season', parentId: SERIES, number: s + 1, originalTitle: `Season ${s + 1}`, year: 2000 + s },
    episodes: Array.from({ length: EPISODES }, (_, e) => ({
      id: anyId(0xe915, s * 1000 + e + 1),
      kind: 'episode',
      parentId: anyId(0x5ea5, s + 1),
      number: e + 1,
      originalTitle: `Episode ${e + 1}`,
      runtimeMin: 42,
      airDate: `${2000 + s}-01-01`,
      overview: 'A short overview of the episode, long enough to wrap on a line or two.',
    })),
  }));
  await call(page, 'save_series_children', { seriesId: SERIES, seasons });
  await call(page, 'save_edition', {
    edition: {
      id: EDITION,
      medium: 'File',
      nature: 'digital',
      ownership: 'owned',
      items: seasons.map((s, i) => ({ id: anyId(0x17e1, i + 1), workId: s.season.id, cutId: null })),
      files: Array.from({ length: FILES }, (_, f) => ({
        id: anyId(0xf11e, f + 1),
        role: 'main',
        container: 'mkv',
        sizeBytes: 1_500_000_000 + f,
        currentName: `The.Long.Series.S${String(Math.floor(f / EPISODES) + 1).padStart(2, '0')}E${String((f % EPISODES) + 1).padStart(2, '0')}.mkv`,
        hashes: [{ algorithm: 'sha256', value: f.toString(16).padStart(64, '0') }],
        locations: [{ id: anyId(0x10c0, f + 1), volume: 'NAS', path: `/series/long/${f}.mkv`, lastSeenAt: null }],
        workIds: [anyId(0xe915, Math.floor(f / EPISODES) * 1000 + (f % EPISODES) + 1)],
      })),
    },
  });
  expect(sqlite(host, `SELECT count(*) FROM work WHERE parent_id IN (SELECT id FROM work WHERE parent_id = '${SERIES}')`)).toEqual(['750']);

  // work_details through the loopback host, from outside the page: the whole request and answer.
  const detailsRuns: number[] = [];
  let answerBytes = 0;
  for (let run = 0; run < 9; run++) {
    const start = performance.now();
    const r = await fetch(`${host.origin}/invoke/work_details`, {
      method: 'POST',
      headers: { 'X-Reelhaven-Token': host.token, Origin: host.origin, 'Content-Type': 'application/json' },
      body: JSON.stringify({ id: SERIES }),
    });
    answerBytes = (await r.text()).length;
    detailsRuns.push(performance.now() - start);
  }

  // The sqlite3 program reading the same rows: the series, its seasons and episodes, the edition
  // with its items, files, hashes and locations; the program's start is counted too.
  const db = execFileSync('sh', ['-c', `find "${host.home}" -name catalog.db | head -n1`], { encoding: 'utf8' }).trim();
  const episodes = `SELECT id FROM work WHERE parent_id IN (SELECT id FROM work WHERE parent_id = '${SERIES}')`;
  const files = `SELECT id FROM media_file WHERE edition_id = '${EDITION}'`;
  const query = [
    `SELECT * FROM work WHERE id = '${SERIES}' OR parent_id = '${SERIES}' OR id IN (${episodes});`,
    `SELECT * FROM credit WHERE work_id = '${SERIES}';`,
    `SELECT * FROM edition WHERE id = '${EDITION}';`,
    `SELECT * FROM edition_item WHERE edition_id = '${EDITION}';`,
    `SELECT * FROM media_file WHERE edition_id = '${EDITION}';`,
    `SELECT * FROM file_hash WHERE file_id IN (${files});`,
    `SELECT * FROM file_location WHERE file_id IN (${files});`,
    `SELECT * FROM file_content WHERE file_id IN (${files});`,
  ].join('\n');
  const sqliteRuns: number[] = [];
  for (let run = 0; run < 9; run++) {
    const start = performance.now();
    execFileSync('sqlite3', ['-readonly', db], { input: query, encoding: 'utf8', maxBuffer: 64 << 20 });
    sqliteRuns.push(performance.now() - start);
  }

  // From the end of the page's work_details answer to the first frame drawn after the page view is in.
  await context.tracing.start({ screenshots: false, snapshots: false });
  const paintRuns: number[] = [];
  for (let run = 0; run < 5; run++) {
    await page.goto(host.url);
    await page.evaluate(() => {
      const w = window as unknown as { __painted?: Promise<number> };
      w.__painted = new Promise<number>((done) => {
        const seen = new MutationObserver(() => {
          if (!document.querySelector('[data-work-page]')) return;
          seen.disconnect();
          requestAnimationFrame(() => setTimeout(() => done(performance.now()), 0));
        });
        seen.observe(document.body, { childList: true, subtree: true });
      });
    });
    await page.locator(`[data-work="${SERIES}"]`).click();
    const ms = await page.evaluate(async () => {
      const painted = await (window as unknown as { __painted: Promise<number> }).__painted;
      const answers = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/invoke/work_details'));
      const answer = answers[answers.length - 1] as PerformanceResourceTiming | undefined;
      return answer ? painted - answer.responseEnd : Number.NaN;
    });
    paintRuns.push(ms);
  }
  await context.tracing.stop({ path: info.outputPath('work-750.trace.zip') });

  const details = median(detailsRuns);
  const cli = median(sqliteRuns);
  const line =
    `work_details of ${SEASONS * EPISODES} episodes and ${FILES} files (${(answerBytes / 1e6).toFixed(2)} MB): ${details.toFixed(1)} ms ` +
    `through the loopback host, sqlite3 reading the same rows ${cli.toFixed(1)} ms (ratio ${(details / cli).toFixed(2)}); ` +
    `answer to first paint ${median(paintRuns).toFixed(0)} ms (medians of ${detailsRuns.length}, ${sqliteRuns.length}, ${paintRuns.length})`;
  console.log(line);
  info.annotations.push({ type: 'bench', description: line });
});

// Timing of the matching job: RVH_BENCH=1 runs it, else skipped. Every work is a sure match. In the first
// run the source's commands answer at once from the test, so the figures are the page's own work plus
// the real core's work_details and save_work; the run at the end uses the fixture source. Reported, not asserted.
import type { Request, Route } from '@playwright/test';
import { existsSync } from 'node:fs';
import { expect, test } from './host';
import { test as withSource } from './keyring';
import { fixtureHostEnv, fixturePackage, installFixture } from './source-fixture';
import { call, saveWork, workId } from './work-fixture';

const WORKS = 200;
const source = { id: 'filmdb', name: 'FilmDB', ready: true, needs: null, movieProvider: 'filmdb', seriesProvider: 'filmdb_tv' };
const json = (route: Route, body: unknown) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });

test('matching 200 works that each have one sure hit', async ({ page, host }, info) => {
  test.skip(!process.env.RVH_BENCH, 'RVH_BENCH is not set');
  test.setTimeout(240_000);
  await page.goto(host.url);
  const ids = Array.from({ length: WORKS }, (_, i) => workId(i + 1));
  for (const [i, id] of ids.entries()) {
    await call(page, 'save_work', { work: { id, kind: 'movie', originalTitle: `Film ${i + 1}`, year: 1950 + (i % 60) }, imports: [] });
  }
  await page.route('**/invoke/sources_list', (r) => json(r, [source]));
  await page.route('**/invoke/source_search', (r) => {
    const b = JSON.parse(r.request().postData() || '{}') as { query: string; year: number };
    return json(r, [{ id: b.query, title: b.query, originalTitle: b.query, overview: null, poster: null, year: b.year }]);
  });
  await page.route('**/invoke/source_merge', (r) => {
    const b = JSON.parse(r.request().postData() || '{}') as { draft: Record<string, unknown>; id: string };
    const remote = { ...b.draft, overview: 'From the source.' };
    return json(r, { local: remote, remote, diffs: [], imports: [], images: { posters: [], backdrops: [] }, seasons: [], hasBase: false });
  });
  const coreMs: number[] = [];
  page.on('requestfinished', (request: Request) => {
    const m = /\/invoke\/(work_details|save_work)$/.exec(request.url());
    if (m) coreMs.push(request.timing().responseEnd - request.timing().requestStart);
  });
  // The page is opened for all the works, as the selection bar does.
  await page.goto(host.url);
  await page.getByRole('button', { name: 'Select all' }).click();
  await page.getByTestId('selection-bar').getByRole('button', { name: 'Match with a source' }).click();
  await expect(page.getByTestId('source-matcher')).toBeVisible();
  const started = Date.now();
  await page.getByRole('button', { name: `Match ${WORKS} movies with FilmDB` }).click();
  await expect(page.getByTestId('source-matcher')).toContainText('All movies have been searched.', { timeout: 200_000 });
  const total = Date.now() - started;
  const core = coreMs.reduce((a, b) => a + b, 0);
  const line = `matching: ${WORKS} works in ${total} ms, ${((WORKS * 1000) / total).toFixed(1)} works/s; page time ${((total - core) / WORKS).toFixed(2)} ms per work beside ${(core / WORKS).toFixed(2)} ms of work_details and save_work`;
  console.log(line);
  info.annotations.push({ type: 'bench', description: line });
});

// The same job against the fixture source installed in the host: the source's own calls are real,
// so the figures add the extension's search and merge to the page's and the core's work.
withSource.describe('with the fixture source', () => {
  withSource.use({ hostEnv: fixtureHostEnv });
  withSource('matching 50 works that each have one sure hit on the fixture source', async ({ page, host }, info) => {
    withSource.skip(!process.env.RVH_BENCH, 'RVH_BENCH is not set');
    withSource.skip(!existsSync(fixturePackage), `${fixturePackage} is not built`);
    withSource.setTimeout(240_000);
    const WORKS = 50;
    await installFixture(page, host);
    for (let i = 1; i <= WORKS; i++) await saveWork(page, { id: workId(100 + i), title: 'The Lighthouse Keeper', year: 1998 });
    const coreMs = new Map<string, number>();
    page.on('requestfinished', (request) => {
      const m = /\/invoke\/([a-z_]+)$/.exec(request.url());
      if (m) coreMs.set(m[1]!, (coreMs.get(m[1]!) ?? 0) + request.timing().responseEnd - request.timing().requestStart);
    });
    await page.goto(host.url);
    await page.getByRole('button', { name: 'Select all' }).click();
    await page.getByTestId('selection-bar').getByRole('button', { name: 'Match with a source' }).click();
    await expect(page.getByTestId('source-matcher')).toBeVisible();
    coreMs.clear();
    const started = Date.now();
    await page.getByRole('button', { name: `Match ${WORKS} movies with Fixture` }).click();
    await expect(page.getByTestId('source-matcher')).toContainText('All movies have been searched.', { timeout: 200_000 });
    const total = Date.now() - started;
    const core = [...coreMs.values()].reduce((a, b) => a + b, 0);
    const each = [...coreMs].map(([cmd, ms]) => `${cmd} ${(ms / WORKS).toFixed(1)}`).join(', ');
    await expect(page.getByTestId('match-counters')).toHaveText(`${WORKS} matched · 0 to choose · 0 not found`);
    const line = `matching with the fixture source: ${WORKS} works in ${total} ms, ${((WORKS * 1000) / total).toFixed(1)} works/s; page time ${((total - core) / WORKS).toFixed(2)} ms per work beside ${(core / WORKS).toFixed(2)} ms of core calls (${each})`;
    console.log(line);
    info.annotations.push({ type: 'bench', description: line });
  });
});

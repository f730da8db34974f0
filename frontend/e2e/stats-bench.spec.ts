// Browser timing of the statistics page on the synthetic 50,000-work library: from the click on
// Statistics to the census and the viewings drawn. The first visit of a fresh host (its library
// page just drawn, nothing of the statistics kept yet) is measured on hosts of their own, apart
// from the visits after it on the same host, whose answers are kept; beside them the page's calls
// timed alone through the loopback host. RVH_BENCH=1 runs it, else skipped.
import type { Page, Request } from '@playwright/test';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from './host';
import { maker, median, plantLibrary, test, timed } from './large-library';

// At file level, so that a skipped run makes no library.
test.skip(!process.env.RVH_BENCH, 'RVH_BENCH is not set');
test.skip(!existsSync(maker), 'make_library is not built');

const FIRST_VISIT_GOAL_MS = 500;
const FRESH_HOSTS = 3;
const CACHED_VISITS = 4;

type Visit = { page: number; calls: number; names: string };

// One visit from the click to the page drawn, with the calls it made timed again alone.
async function visit(page: Page, url: string, settleMs = 0): Promise<Visit> {
  await page.goto(url);
  await page.getByTestId('library-grid').waitFor({ timeout: 120_000 });
  if (settleMs > 0) await page.waitForTimeout(settleMs);
  const requests: Request[] = [];
  const note = (r: Request) => {
    if (r.url().includes('/invoke/')) requests.push(r);
  };
  page.on('request', note);
  const start = Date.now();
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Statistics', exact: true }).click();
  await page.getByTestId('stats').locator('.tiles').first().waitFor({ timeout: 60_000 });
  await page.getByTestId('viewings').waitFor({ timeout: 60_000 });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const ms = Date.now() - start;
  page.off('request', note);
  let calls = 0;
  for (const r of requests) calls += await timed(page, r);
  return { page: ms, calls, names: requests.map((r) => new URL(r.url()).pathname.split('/').pop()).join(', ') };
}

// Visits on a host of its own, on its own copy of the library: `visits(url)` makes them.
async function onFreshHost<T>(largeLibrary: string, visits: (url: string) => Promise<T>): Promise<T> {
  const home = mkdtempSync(join(tmpdir(), 'rvh-stats-bench-'));
  plantLibrary(largeLibrary, home);
  const { child, url } = await serve(home);
  try {
    return await visits(url);
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
    rmSync(home, { recursive: true, force: true });
  }
}

test('statistics page at 50,000 works: the first visit apart from the cached ones', async ({ page, largeLibrary }, info) => {
  test.setTimeout(900_000);
  const first: Visit[] = [];
  const cached: Visit[] = [];
  for (let host = 0; host < FRESH_HOSTS; host++) {
    await onFreshHost(largeLibrary, async (url) => {
      first.push(await visit(page, url));
      // the later visits of the last host only: each loads the page again, the host keeps its answers
      if (host === FRESH_HOSTS - 1) for (let v = 0; v < CACHED_VISITS; v++) cached.push(await visit(page, url));
    });
  }
  // The first visit once the library has been open a few seconds, as a person opens the page: the
  // host's kept memory warmed meanwhile.
  const settled = await onFreshHost(largeLibrary, (url) => visit(page, url, 3_000));
  const firstMedian = median(first.map((v) => v.page));
  const line =
    `statistics page, 50,000 works (Chromium): first visit of a fresh host ${firstMedian.toFixed(0)} ms ` +
    `(median of ${first.length} hosts: ${first.map((v) => v.page.toFixed(0)).join(', ')}; its calls alone ` +
    `${median(first.map((v) => v.calls)).toFixed(0)} ms), goal <= ${FIRST_VISIT_GOAL_MS} ms: ` +
    `${firstMedian <= FIRST_VISIT_GOAL_MS ? 'met' : 'missed'}; cached visits ${median(cached.map((v) => v.page)).toFixed(0)} ms ` +
    `(median of ${cached.length}, calls alone ${median(cached.map((v) => v.calls)).toFixed(0)} ms); ` +
    `first visit 3 s after the library opened ${settled.page.toFixed(0)} ms (calls: ${first[0]?.names ?? ''})`;
  console.log(line);
  info.annotations.push({ type: 'bench', description: line });
});

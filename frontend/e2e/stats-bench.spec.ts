// Browser timing of the statistics page on the synthetic 50,000-work library: from the click on
// Statistics to the census and the viewings drawn, beside the same command calls timed alone
// through the loopback host, and the calls the page made. RVH_BENCH=1 runs it, else skipped.
import type { Request } from '@playwright/test';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from './host';
import { maker, median, plantLibrary, test, timed } from './large-library';

// At file level, so that a skipped run makes no library.
test.skip(!process.env.RVH_BENCH, 'RVH_BENCH is not set');
test.skip(!existsSync(maker), 'make_library is not built');

test('statistics page at 50,000 works: the page beside its calls', async ({ page, largeLibrary }, info) => {
  test.setTimeout(600_000);
  const home = mkdtempSync(join(tmpdir(), 'rvh-stats-bench-'));
  plantLibrary(largeLibrary, home);
  const { child, url } = await serve(home);
  const runs: { page: number; calls: number; names: string }[] = [];
  try {
    for (let run = 0; run < 5; run++) {
      await page.goto(url);
      await page.getByTestId('library-grid').waitFor({ timeout: 120_000 });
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
      runs.push({ page: ms, calls, names: requests.map((r) => new URL(r.url()).pathname.split('/').pop()).join(', ') });
    }
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
    rmSync(home, { recursive: true, force: true });
  }
  // The first visit once the library has been open a few seconds, as a person opens the page: on
  // a host of its own, whose kept memory was warmed meanwhile.
  let settled = Number.NaN;
  {
    const home2 = mkdtempSync(join(tmpdir(), 'rvh-stats-bench-'));
    plantLibrary(largeLibrary, home2);
    const second = await serve(home2);
    try {
      await page.goto(second.url);
      await page.getByTestId('library-grid').waitFor({ timeout: 120_000 });
      await page.waitForTimeout(3_000);
      const start = Date.now();
      await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Statistics', exact: true }).click();
      await page.getByTestId('stats').locator('.tiles').first().waitFor({ timeout: 60_000 });
      await page.getByTestId('viewings').waitFor({ timeout: 60_000 });
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      settled = Date.now() - start;
    } finally {
      second.child.kill('SIGTERM');
      await new Promise((r) => second.child.once('exit', r));
      rmSync(home2, { recursive: true, force: true });
    }
  }
  const line =
    `statistics page, 50,000 works (Chromium, median of ${runs.length}): ` +
    `census and viewings drawn ${median(runs.map((r) => r.page)).toFixed(0)} ms from the click, ` +
    `the first visit ${runs[0]?.page.toFixed(0)} ms, the first visit 3 s after the library opened ${settled.toFixed(0)} ms ` +
    `(its calls alone ${median(runs.map((r) => r.calls)).toFixed(0)} ms: ${runs[0]?.names ?? ''})`;
  console.log(line);
  info.annotations.push({ type: 'bench', description: line });
});

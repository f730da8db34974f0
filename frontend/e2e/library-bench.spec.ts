// Browser timing of the library page on the synthetic 50,000-work library: the first cards, a sort
// change and a scrolled-in range, each beside the same command calls timed alone through the
// loopback host. RVH_BENCH=1 runs it, else skipped.
import type { Page, Request } from '@playwright/test';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from './host';
import { maker, median, plantLibrary, test, timed } from './large-library';

// At file level, so that a skipped run makes no library.
test.skip(!process.env.RVH_BENCH, 'RVH_BENCH is not set');
test.skip(!existsSync(maker), 'make_library is not built');

// Runs `act`, then waits for the page's calls of `names` in that order and for the next two frames.
async function pageTime(page: Page, names: string[], act: () => Promise<void>) {
  const requests: Request[] = [];
  const start = Date.now();
  const answered = (async () => {
    for (const name of names) {
      const response = await page.waitForResponse((r) => r.url().endsWith(`/invoke/${name}`), { timeout: 60_000 });
      requests.push(response.request());
    }
  })();
  await act();
  await answered;
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  return { ms: Date.now() - start, requests };
}

test('library page at 50,000 works: the page beside its calls', async ({ page, largeLibrary }, info) => {
  test.setTimeout(600_000);
  const home = mkdtempSync(join(tmpdir(), 'rvh-library-bench-'));
  plantLibrary(largeLibrary, home);
  const { child, url } = await serve(home);
  const runs: { ready: number; readyCalls: number; sort: number; sortCalls: number; scroll: number; scrollCalls: number }[] = [];
  try {
    for (let run = 0; run < 5; run++) {
      const first = await pageTime(page, ['library_ids', 'library_items'], async () => {
        await page.goto(url);
      });
      const ready = await page.evaluate(async () => {
        for (;;) {
          const mark = performance.getEntriesByName('library:ready')[0];
          if (mark) return mark.startTime;
          await new Promise((r) => setTimeout(r, 20));
        }
      });
      let readyCalls = 0;
      for (const r of first.requests) readyCalls += await timed(page, r);

      const select = page.locator('label.sort select');
      const sortValue = run % 2 === 0 ? 'year' : 'title';
      const sort = await pageTime(page, ['library_ids', 'library_items'], () => select.selectOption(sortValue));
      let sortCalls = 0;
      for (const r of sort.requests) sortCalls += await timed(page, r);

      const grid = page.getByTestId('library-grid');
      const scroll = await pageTime(page, ['library_items'], () =>
        grid.evaluate((el) => el.scrollTo(0, el.scrollHeight * 0.6)),
      );
      let scrollCalls = 0;
      for (const r of scroll.requests) scrollCalls += await timed(page, r);
      runs.push({ ready, readyCalls, sort: sort.ms, sortCalls, scroll: scroll.ms, scrollCalls });
    }
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
    rmSync(home, { recursive: true, force: true });
  }
  const m = (k: keyof (typeof runs)[number]) => median(runs.map((r) => r[k]));
  // The first run meets a host that has answered nothing yet: its calls are the connection's first.
  const warm = (k: keyof (typeof runs)[number]) => median(runs.slice(1).map((r) => r[k]));
  const line =
    `library page, 50,000 works (Chromium, median of ${runs.length}): ` +
    `first cards cold ${runs[0]?.ready.toFixed(0)} ms from navigation, ` +
    `warm ${warm('ready').toFixed(0)} ms (calls alone ${warm('readyCalls').toFixed(0)} ms); ` +
    `sort change ${m('sort').toFixed(0)} ms (calls ${m('sortCalls').toFixed(0)} ms, page share ${(m('sort') / m('sortCalls')).toFixed(2)}×); ` +
    `scrolled-in range ${m('scroll').toFixed(0)} ms (calls ${m('scrollCalls').toFixed(0)} ms, ${(m('scroll') / m('scrollCalls')).toFixed(2)}×)`;
  console.log(line);
  info.annotations.push({ type: 'bench', description: line });
});

// Browser timing of the edition panel with 2,000 files in 40 folders: RVH_BENCH=1 runs it, else skipped.
import { command, editionFixture, expect, fileFixture, fixtureId, locationFixture, test } from './host';

const FILES = Number(process.env.RVH_BENCH_FILES ?? 2000);
const FOLDERS = 40;

test('edition panel with 2,000 files: first paint after the details, and opening a group of 50', async ({ page, host, context }, info) => {
  test.skip(!process.env.RVH_BENCH, 'RVH_BENCH is not set');
  test.setTimeout(120_000);
  await page.goto(host.url);
  const work = { id: fixtureId(100, 1), kind: 'movie', originalTitle: 'Heat', year: 1995 };
  await command(page, 'save_work', { work, imports: [] });
  const files = Array.from({ length: FILES }, (_, i) =>
    fileFixture(i + 1, {
      releaseName: `Heat.1995.Part.${i + 1}.1080p.WEB-DL`,
      hashes: [{ algorithm: 'md5', value: String(i).padStart(32, '0') }],
      locations: [locationFixture(i + 1, i % 2 ? 'NAS' : 'Archive', `/media/folder ${String(i % FOLDERS).padStart(2, '0')}/part ${i + 1}.mkv`)],
    }),
  );
  await command(page, 'save_edition', { edition: editionFixture(fixtureId(200, 1), [work.id], { nature: 'digital', medium: 'WEB-DL', files }) });

  // The frame after the panel first appears, in the page's own clock.
  await page.addInitScript(() => {
    const w = window as unknown as { panelPaint?: number };
    const look = () => {
      if (document.querySelector('[data-testid="edition-panel"]')) requestAnimationFrame(() => (w.panelPaint = performance.now()));
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });

  await context.tracing.start({ screenshots: false, snapshots: false });
  const runs: { paint: number; open: number }[] = [];
  for (let run = 0; run < 5; run++) {
    await page.goto(`${host.origin}/harness.html?control=edition-panel&work=${work.id}`);
    await expect(page.locator('.group-head')).toHaveCount(FOLDERS);
    await page.waitForFunction(() => (window as unknown as { panelPaint?: number }).panelPaint !== undefined);
    const paint = await page.evaluate(() => {
      const answer = performance
        .getEntriesByType('resource')
        .find((e) => e.name.includes('/invoke/work_details')) as PerformanceResourceTiming | undefined;
      const painted = (window as unknown as { panelPaint?: number }).panelPaint;
      return answer && painted !== undefined ? painted - answer.responseEnd : Number.NaN;
    });
    // From the click on a closed group to the frame that shows its 50 files.
    const open = await page.evaluate(
      () =>
        new Promise<number>((done) => {
          const head = document.querySelector<HTMLButtonElement>('.group-head');
          if (!head) return done(Number.NaN);
          const start = performance.now();
          head.click();
          const frame = () => {
            if (document.querySelectorAll('.file-line').length >= 50) requestAnimationFrame(() => done(performance.now() - start));
            else requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        }),
    );
    await expect(page.locator('.file-line')).toHaveCount(50);
    runs.push({ paint, open });
  }
  await context.tracing.stop({ path: info.outputPath('edition-2000.trace.zip') });
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? Number.NaN;
  const line =
    `edition panel, ${FILES} files: details answer → first paint ${median(runs.map((r) => r.paint)).toFixed(0)} ms; ` +
    `open a group of 50 ${median(runs.map((r) => r.open)).toFixed(0)} ms (median of ${runs.length})`;
  console.log(line);
  info.annotations.push({ type: 'bench', description: line });
});

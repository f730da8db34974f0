// Browser timing of the rows editor with 300 credit rows: RVH_BENCH=1 runs it, else skipped.
import { expect, test } from './host';

test('rows editor with 300 credits: first paint and the switch between table and cards', async ({ page, host, context }, info) => {
  test.skip(!process.env.RVH_BENCH, 'RVH_BENCH is not set');
  await context.tracing.start({ screenshots: false, snapshots: false });
  await page.goto(host.url);
  const runs: { paint: number; toCards: number; toTable: number }[] = [];
  for (let run = 0; run < 5; run++) {
    await page.goto(`${host.origin}/harness.html?control=rows&n=${process.env.RVH_BENCH_ROWS ?? 300}&width=1100`);
    await expect(page.locator('[data-row]')).toHaveCount(Number(process.env.RVH_BENCH_ROWS ?? 300));
    await expect(page.locator('.rows')).toHaveAttribute('data-layout', 'table');
    const paint = await page.evaluate(
      () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? Number.NaN,
    );
    // From the width change to the frame after the new layout is in the page.
    const relayout = (width: number, layout: string) =>
      page.evaluate(
        ([w, l]) =>
          new Promise<number>((done) => {
            const rows = document.querySelector<HTMLElement>('.rows');
            const main = document.querySelector<HTMLElement>('main');
            if (!rows || !main) return done(Number.NaN);
            const start = performance.now();
            const frame = () => {
              if (rows.dataset.layout === l) requestAnimationFrame(() => done(performance.now() - start));
              else requestAnimationFrame(frame);
            };
            main.style.width = `${w}px`;
            requestAnimationFrame(frame);
          }),
        [width, layout] as const,
      );
    const toCards = await relayout(360, 'cards');
    const toTable = await relayout(1100, 'table');
    runs.push({ paint, toCards, toTable });
  }
  await context.tracing.stop({ path: info.outputPath('rows-300.trace.zip') });
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? Number.NaN;
  const line = `rows editor, ${process.env.RVH_BENCH_ROWS ?? 300} credits: first paint ${median(runs.map((r) => r.paint)).toFixed(0)} ms; ` +
    `table → cards ${median(runs.map((r) => r.toCards)).toFixed(0)} ms; cards → table ${median(runs.map((r) => r.toTable)).toFixed(0)} ms ` +
    `(median of ${runs.length})`;
  console.log(line);
  info.annotations.push({ type: 'bench', description: line });
});

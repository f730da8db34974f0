// Browser timing of the links job against the fake Wikidata: RVH_BENCH=1 runs it, else skipped.
import { expect } from './host';
import { test } from './wikidata-fixture';
import { saveWork, workId } from './work-fixture';

test('the links job: works per second', async ({ page, host }) => {
  test.skip(!process.env.RVH_BENCH, 'RVH_BENCH is not set');
  const count = Number(process.env.RVH_BENCH_WORKS ?? 40);
  await page.goto(host.url);
  for (let i = 1; i <= count; i++) {
    await saveWork(page, { id: workId(i), title: `Film ${i}`, extra: { externalIds: [{ provider: 'imdb', value: 'tt0133093', label: null }] } });
  }
  await page.reload();
  await expect(page.locator('[data-work]').first()).toBeVisible();
  await page.locator('.toolbar .count').click();
  await page.keyboard.press('Control+a');
  const start = Date.now();
  await page.getByTestId('selection-bar').getByRole('button', { name: 'Complete the links' }).click();
  await expect(page.getByTestId('links-job')).toContainText(`${count} / ${count}`, { timeout: 120_000 });
  const seconds = (Date.now() - start) / 1000;
  console.log(`links job: ${count} works in ${seconds.toFixed(2)} s, ${(count / seconds).toFixed(1)} works/s, ${((seconds * 1000) / count).toFixed(0)} ms per work`);
});

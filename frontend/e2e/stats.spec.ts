// The statistics page on the loopback host with the real core: late answers for an old year, and a
// bar list row that opens the library with its filter alone.
import type { Page, Route } from '@playwright/test';
import { command, commandLog, editionFixture, expect, fixtureId, saveDiary, test } from './host';

async function openStats(page: Page) {
  await page.reload();
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Statistics', exact: true }).click();
}

const tile = (page: Page, section: string, label: string) =>
  page.getByTestId(section).locator('.tile').filter({ has: page.locator('.label', { hasText: new RegExp(`^${label}$`) }) }).locator('.value');

test('two year changes before the first answer show only the second', async ({ page, host }) => {
  await page.goto(host.url);
  // 2022: 10 viewings, 2023: 20, 2024: 30 (works of ten viewings, one year each).
  for (const [first, works, year] of [[0, 1, '2022'], [10, 2, '2023'], [20, 3, '2024']] as const) {
    for (let w = 0; w < works; w++) {
      const viewings = Array.from({ length: 10 }, (_, v) => ({
        id: fixtureId(620, (first + w) * 100 + v),
        watchedOn: `${year}-0${1 + (v % 9)}-1${v % 9}`,
        editionId: null,
        rating: null,
        notes: null,
      }));
      await command(page, 'save_work', { work: { id: fixtureId(520, first + w), kind: 'movie', originalTitle: `S ${first + w}`, viewings }, imports: [] });
    }
  }
  const held: { year: number; route: Route }[] = [];
  await page.route('**/invoke/statistics', async (route) => {
    const body = JSON.parse(route.request().postData() ?? '{}') as { year: number | null };
    if (body.year === null) return route.continue();
    held.push({ year: body.year, route });
  });
  await openStats(page);
  await expect(tile(page, 'viewings', 'Viewings')).toHaveText('60');
  const year = page.getByRole('combobox', { name: 'Year' });
  await year.selectOption('2022');
  await year.selectOption('2023');
  await expect.poll(() => held.length).toBe(2);
  // The answer for 2023 first, then the late one for 2022: only 2023's is shown.
  await held.find((h) => h.year === 2023)?.route.continue();
  await expect(tile(page, 'viewings', 'Viewings')).toHaveText('20');
  await expect(page.getByTestId('viewings').locator('h2')).toHaveText('Viewings · 2023');
  const late = held.find((h) => h.year === 2022);
  await late?.route.continue();
  await late?.route.request().response();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await expect(tile(page, 'viewings', 'Viewings')).toHaveText('20');
});

test('picking Blu-ray in the mediums opens the library with that filter alone', async ({ page, host }) => {
  await page.goto(host.url);
  await saveDiary(page, { works: 3, perWork: 1, years: ['2024'] });
  await command(page, 'save_edition', { edition: editionFixture(fixtureId(521, 1), [fixtureId(500, 0)]) });
  await command(page, 'save_edition', { edition: editionFixture(fixtureId(521, 2), [fixtureId(500, 1)], { medium: 'DVD' }) });
  await command(page, 'save_edition', { edition: editionFixture(fixtureId(521, 3), [fixtureId(500, 2)], { ownership: 'lent' }) });
  await openStats(page);
  const mediums = page.locator('[data-list="Medium"]');
  await expect(mediums.getByRole('button')).toHaveText([/^Blu-ray\s*2$/, /^DVD\s*1$/]);
  const log = commandLog(page);
  await mediums.getByRole('button', { name: /Blu-ray/ }).click();
  await expect(page.getByTestId('active-filters').locator('.pill')).toHaveCount(1);
  await expect(page.getByTestId('active-filters')).toContainText('Blu-ray');
  // The library may ask once before the filter is in place; its latest question carries it alone.
  const chosen = () => {
    const query = log.filter((c) => c.cmd === 'library_ids').at(-1)?.body.query as { filters: Record<string, unknown> } | undefined;
    if (!query) return null;
    return Object.entries(query.filters).filter(([, v]) => (Array.isArray(v) ? v.length > 0 : v !== null && v !== false));
  };
  await expect.poll(chosen).toEqual([['mediums', ['Blu-ray']]]);
});

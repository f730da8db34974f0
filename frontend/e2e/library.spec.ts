// The library page on the loopback host with the real core, on a library made through commands.
import type { Page, Request } from '@playwright/test';
import { command as call, expect, test, type Host } from './host';

const pad = (n: number) => String(n).padStart(12, '0');
const workId = (n: number) => `0190b000-0000-7000-8000-${pad(n)}`;


// Works "Title 001"… with years from 1950, a tag, a genre and a category; the page reloaded on them.
async function library(page: Page, host: Host, count: number): Promise<void> {
  await page.goto(host.url);
  for (let i = 1; i <= count; i++) {
    await call(page, 'save_work', {
      work: { id: workId(i), kind: 'movie', originalTitle: `Title ${String(i).padStart(3, '0')}`, year: 1950 + (i % 70) },
      imports: [],
    });
  }
  const stamp = { createdAt: 0, updatedAt: 0 };
  await call(page, 'save_tag', { tag: { id: '0190c000-0000-7000-8000-000000000001', name: 'Favourite', color: null, ...stamp } });
  await call(page, 'save_genre', { genre: { id: '0190c000-0000-7000-8000-000000000002', name: 'Drama', ...stamp } });
  await call(page, 'save_category', {
    category: { id: '0190c000-0000-7000-8000-000000000003', name: 'Shelf A', parentId: null, position: 0, ...stamp },
  });
  await page.reload();
  await expect(page.getByTestId('library-count')).toHaveText(`${count} ${count === 1 ? 'title' : 'titles'}`);
}

// The command calls the page makes, with their bodies, in the order sent.
function callLog(page: Page): { cmd: string; body: Record<string, unknown> }[] {
  const log: { cmd: string; body: Record<string, unknown> }[] = [];
  page.on('request', (r: Request) => {
    const m = /\/invoke\/([a-z_]+)$/.exec(r.url());
    if (m) log.push({ cmd: m[1] as string, body: JSON.parse(r.postData() || '{}') });
  });
  return log;
}
const sent = (log: ReturnType<typeof callLog>, cmd: string) => log.filter((c) => c.cmd === cmd);

test('typing "a" then "al" sends one query; clearing sends the next', async ({ page, host }) => {
  await library(page, host, 3);
  const log = callLog(page);
  const search = page.getByRole('searchbox', { name: 'Search' });
  await search.pressSequentially('al', { delay: 20 });
  await expect.poll(() => sent(log, 'library_ids').length).toBe(1);
  await page.waitForTimeout(300);
  expect(sent(log, 'library_ids').map((c) => (c.body.query as { search: unknown }).search)).toEqual(['al']);
  await expect(page.getByTestId('library-empty')).toContainText('Nothing matches “al”.');
  await search.fill('');
  await expect.poll(() => sent(log, 'library_ids').length).toBe(2);
  expect((sent(log, 'library_ids')[1]?.body.query as { search: unknown }).search).toBeNull();
});

test('Ctrl, Shift and Ctrl+A selection; the bulk dialog adds a tag to three works', async ({ page, host }) => {
  await library(page, host, 5);
  const cards = page.locator('[data-work]');
  await expect(cards).toHaveCount(5);
  await cards.nth(0).click({ modifiers: ['Control'] });
  await cards.nth(2).click({ modifiers: ['Shift'] });
  await expect(page.getByTestId('selection-bar')).toContainText('3 movies selected');

  // Ctrl+A in the search box selects its text, not the cards.
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('selection-bar')).toBeHidden();
  const search = page.getByRole('searchbox', { name: 'Search' });
  await search.click();
  await page.keyboard.press('Control+a');
  await expect(page.getByTestId('selection-bar')).toBeHidden();
  await page.locator('.toolbar .count').click();
  await page.keyboard.press('Control+a');
  await expect(page.getByTestId('selection-bar')).toContainText('5 movies selected');
  await page.getByRole('button', { name: 'Clear selection' }).click();

  await cards.nth(1).click({ modifiers: ['Control'] });
  await cards.nth(3).click({ modifiers: ['Shift'] });
  await page.getByRole('button', { name: 'Edit…' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('heading')).toHaveText('Edit 3 movies');
  await expect(dialog.getByRole('button', { name: 'Apply' })).toBeDisabled();
  await dialog.getByRole('textbox', { name: 'Add tags' }).fill('Favo');
  await dialog.getByRole('textbox', { name: 'Add tags' }).press('Enter');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(page.getByRole('status')).toHaveText('3 movies changed.');
  const ids = await page.locator('[data-work]').evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.work));
  for (const [i, id] of ids.entries()) {
    const details = await call<{ work: { tagIds?: string[] } }>(page, 'work_details', { id });
    expect(details.work.tagIds ?? []).toEqual(i >= 1 && i <= 3 ? ['0190c000-0000-7000-8000-000000000001'] : []);
  }
});

test('the panel asks for facets on opening and on scope changes only; a huge year is clamped', async ({ page, host }) => {
  await library(page, host, 4);
  const log = callLog(page);
  await page.getByRole('button', { name: 'Filters' }).click();
  const panel = page.getByRole('complementary', { name: 'Filters' });
  await expect(panel).toBeVisible();
  await expect.poll(() => sent(log, 'library_facets').length).toBe(1);
  // A genre with no work is not offered; kinds and viewings are not part of the scope.
  await expect(panel.getByRole('button', { name: 'Drama' })).toHaveCount(0);
  await panel.getByRole('button', { name: 'Movie', exact: true }).click();
  await panel.getByRole('button', { name: 'Not watched', exact: true }).click();
  await page.waitForTimeout(300);
  expect(sent(log, 'library_facets')).toHaveLength(1);
  await panel.getByRole('button', { name: 'Shelf A' }).click();
  await expect.poll(() => sent(log, 'library_facets').length).toBe(2);
  await panel.getByRole('button', { name: 'No category', exact: true }).click();
  await expect.poll(() => sent(log, 'library_facets').length).toBe(3);
  expect(sent(log, 'library_facets')[2]?.body.scope).toEqual({
    categoryIds: ['0190c000-0000-7000-8000-000000000003'],
    categoryAlone: false,
    uncategorized: true,
    outsideCollection: false,
  });
  await page.getByTestId('active-filters').getByRole('button', { name: 'Clear all' }).click();

  await panel.getByRole('spinbutton', { name: 'From' }).fill('99999999999');
  await expect.poll(() => sent(log, 'library_ids').some((c) => ((c.body.query as { filters: { yearFrom: unknown } }).filters.yearFrom === 2147483647))).toBe(true);
  await expect(page.getByTestId('library-empty')).toContainText('No movie matches these filters.');
  await expect(page.locator('.library-page [role=alert]')).toHaveCount(0); // the core took the query
  await page.getByTestId('library-empty').getByRole('button', { name: 'Clear all' }).click();
  await expect(page.getByTestId('library-count')).toHaveText('4 titles');
});

test('the empty states: an empty library, and no edition in the collection', async ({ page, host }) => {
  await page.goto(host.url);
  await expect(page.getByTestId('library-empty')).toContainText('Your library is empty');
  await expect(page.getByRole('button', { name: 'Import a collection…' })).toBeVisible();
  await page.getByRole('button', { name: 'Editions', exact: true }).click();
  await expect(page.getByTestId('library-empty')).toContainText('No edition in the collection');
});

test('a long list keeps only the rows on screen and two on each side as elements', async ({ page, host }) => {
  await library(page, host, 240);
  const grid = page.getByTestId('library-grid');
  const measure = () =>
    grid.evaluate((el) => {
      const cells = el.querySelectorAll('.cell').length;
      const first = el.querySelector<HTMLElement>('.cell');
      const columns = Math.max(1, Math.floor((el.clientWidth - 48 + 20) / ((first?.offsetWidth ?? 1) + 20)));
      const rowHeight = (first?.offsetHeight ?? 0) + 20;
      return { cells, columns, visibleRows: Math.ceil(el.clientHeight / Math.max(1, rowHeight)) + 1 };
    });
  for (const top of [0, 4000, 999999]) {
    await grid.evaluate((el, y) => el.scrollTo(0, y), top);
    await page.waitForTimeout(100);
    const m = await measure();
    expect(m.cells).toBeLessThanOrEqual((m.visibleRows + 4) * m.columns);
    expect(m.cells).toBeGreaterThan(0);
  }
  await expect(page.locator('[data-work]').last()).toBeVisible();
});

test('a sort change keeps the cards and goes to the top; a change elsewhere reloads in place', async ({ page, host }) => {
  await library(page, host, 120);
  const log = callLog(page);
  const grid = page.getByTestId('library-grid');
  await grid.evaluate((el) => el.scrollTo(0, 2000));
  await expect.poll(() => sent(log, 'library_items').length).toBeGreaterThan(0);
  await page.waitForTimeout(200);
  const asked = new Set(sent(log, 'library_items').flatMap((c) => c.body.ids as string[]));

  await page.getByRole('combobox', { name: 'Sort by' }).selectOption('year');
  await expect.poll(() => sent(log, 'library_ids').length).toBe(1);
  await expect.poll(() => grid.evaluate((el) => el.scrollTop)).toBe(0);
  await page.waitForTimeout(300);
  const later = sent(log, 'library_items').flatMap((c) => c.body.ids as string[]);
  expect(later.filter((id, i) => i >= asked.size && asked.has(id))).toEqual([]); // cached cards not asked again

  await grid.evaluate((el) => el.scrollTo(0, 1500));
  await page.waitForTimeout(200);
  const before = sent(log, 'library_items').length;
  await call(page, 'save_work', { work: { id: workId(1), kind: 'movie', originalTitle: 'Renamed', year: 1951 }, imports: [] });
  expect(await host.emit('sync-changed', {})).toBeLessThan(300);
  await expect.poll(() => sent(log, 'library_ids').length).toBe(2);
  await expect.poll(() => sent(log, 'library_items').length).toBeGreaterThan(before); // caches emptied
  expect(await grid.evaluate((el) => el.scrollTop)).toBe(1500);
});

test('titles follow the display setting: "data" asks in the library data language, "original" in none', async ({ page, host }) => {
  await library(page, host, 1);
  const config = await call<{ import: Record<string, unknown> }>(page, 'get_library_config', {});
  await call(page, 'set_import_config', { import: { ...config.import, language: 'de-DE' } });
  const cases: [string, string][] = [
    ['data', 'de'],
    ['original', ''],
    ['interface', 'en'],
  ];
  for (const [display, language] of cases) {
    await call(page, 'set_title_display', { display });
    const log = callLog(page);
    await page.reload();
    await expect(page.getByTestId('library-count')).toHaveText('1 title');
    await expect.poll(() => (sent(log, 'library_ids').at(-1)?.body.query as { titleLanguage?: string })?.titleLanguage).toBe(language);
    await expect.poll(() => sent(log, 'library_items').at(-1)?.body.titleLanguage).toBe(language);
  }
});

test('Ctrl and the wheel size the posters by 20 px steps, saved once the wheel stops', async ({ page, host }) => {
  await library(page, host, 2);
  const log = callLog(page);
  const grid = page.getByTestId('library-grid');
  await grid.hover();
  await page.keyboard.down('Control');
  for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -100);
  await page.keyboard.up('Control');
  await expect(page.getByRole('slider', { name: 'Poster size' })).toHaveValue('220');
  await expect.poll(() => sent(log, 'set_library_view').length).toBe(1);
  await page.waitForTimeout(600);
  expect(sent(log, 'set_library_view').map((c) => (c.body.view as { posterWidth: number }).posterWidth)).toEqual([220]);
});

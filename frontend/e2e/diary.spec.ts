// The diary page on the loopback host with the real core: generated diaries, year mode, search,
// order changes racing a page, loading ahead of the scroll, and the Letterboxd export.
import type { Page, Route } from '@playwright/test';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerNextPrompt, commandLog, expect, saveDiary, test } from './host';

async function openDiary(page: Page) {
  await page.reload();
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Diary', exact: true }).click();
}

const chips = (page: Page) => page.getByRole('group', { name: 'Years' }).getByRole('button');
const entries = (page: Page) => page.locator('[data-viewing]');

test('150 viewings list without chips; 250 open on the latest year; a search lists across years', async ({ page, host }) => {
  await page.goto(host.url);
  await saveDiary(page, { works: 15, perWork: 10, years: ['2023', '2024'] });
  await openDiary(page);
  await expect(page.getByTestId('diary-count')).toHaveText('150 viewings');
  await expect(entries(page)).toHaveCount(150);
  await expect(chips(page)).toHaveCount(0);

  await saveDiary(page, { works: 25, perWork: 10, years: ['2023', '2024', ''] });
  await openDiary(page);
  await expect(chips(page)).toHaveText([/^2024 \d+$/, /^2023 \d+$/, /^No date \d+$/]);
  await expect(chips(page).first()).toHaveAttribute('aria-pressed', 'true');
  const in2024 = Number((await chips(page).first().textContent())?.match(/\d+$/)?.[0]);
  await expect(page.getByTestId('diary-count')).toHaveText(`${in2024} viewings`);
  await expect(page.getByTestId('year-summary')).toContainText(`${in2024} viewings`);
  await expect(page.getByTestId('year-summary').getByRole('button', { name: 'Statistics of 2024 ›' })).toBeVisible();
  await expect(page.locator('[data-month^="2023"]')).toHaveCount(0);

  // "Film 007" has 10 viewings over both years and undated: all of them, without chips.
  await page.getByRole('searchbox', { name: 'Search titles or notes' }).fill('Film 007');
  await expect(page.getByTestId('diary-count')).toHaveText('10 viewings');
  await expect(chips(page)).toHaveCount(0);
  await expect(page.locator('[data-month^="2023"]').first()).toBeVisible();
});

test('changing the order while a page loads drops the late answer', async ({ page, host }) => {
  await page.goto(host.url);
  await saveDiary(page, { works: 10, perWork: 10, years: ['2021', '2022', '2023'] });
  let held: Route | null = null;
  let release: () => void = () => {};
  const released = new Promise<void>((r) => (release = r));
  await page.route('**/invoke/diary', async (route) => {
    const body = JSON.parse(route.request().postData() ?? '{}') as { query: { ascending: boolean } };
    if (!body.query.ascending && held === null) {
      held = route;
      await released;
    }
    await route.continue();
  });
  await openDiary(page);
  await expect.poll(() => held !== null).toBe(true);
  await page.getByRole('combobox', { name: 'Order' }).selectOption({ label: 'Oldest first' });
  await expect(page.getByTestId('diary-count')).toHaveText('100 viewings');
  const firstMonth = await page.locator('[data-month]').first().getAttribute('data-month');
  release();
  // The late newest-first answer arrives and changes nothing: still oldest first, each viewing once.
  await (held as Route | null)?.request().response();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await expect(page.locator('[data-month]').first()).toHaveAttribute('data-month', firstMonth ?? '');
  expect(firstMonth?.startsWith('2021')).toBe(true);
  await expect(entries(page)).toHaveCount(100);
});

test('scrolling loads the next page before the end comes into view', async ({ page, host }) => {
  await page.goto(host.url);
  // One year only: year mode shows all 450, 200 at a time.
  await saveDiary(page, { works: 45, perWork: 10, years: ['2024'] });
  const log = commandLog(page);
  await openDiary(page);
  await expect(entries(page)).toHaveCount(200);
  const pages = () => log.filter((c) => c.cmd === 'diary' && c.body.after !== null).length;
  expect(pages()).toBe(0);
  const screen = page.locator('[data-route="diary"]');
  // Down to 1000 pixels above the end of the list: the next page is asked for.
  await screen.evaluate((el) => {
    el.scrollTop = el.scrollHeight - el.clientHeight - 1000;
  });
  await expect(entries(page)).toHaveCount(400);
  expect(pages()).toBeGreaterThanOrEqual(1);
});

test('the Letterboxd menu exports the diary and says how many files were written, and where', async ({ page, host }) => {
  await page.goto(host.url);
  await saveDiary(page, { works: 1, perWork: 2, years: ['2024'], notes: (_w, v) => `note ${v}, "quoted" \\ backslash` });
  await openDiary(page);
  // No documents folder yet: the home folder is proposed. The prompt comes once the page has asked
  // for that folder, so each one is awaited before the next is set up.
  const first = answerNextPrompt(page, (d) => d.dismiss());
  await page.getByRole('button', { name: 'Letterboxd ▾' }).click();
  await page.getByRole('menuitem', { name: 'Export for Letterboxd…' }).click();
  const proposed = await first;
  expect(proposed.defaultValue()).toBe(join(host.home, 'Reelhaven diary all.csv'));
  await expect(page.getByRole('status')).toHaveCount(0);

  mkdirSync(join(host.home, 'Documents'));
  const target = join(host.home, 'Documents', 'Reelhaven diary all.csv');
  page.once('dialog', (d) => {
    expect(d.defaultValue()).toBe(target);
    void d.accept(d.defaultValue());
  });
  await page.getByRole('button', { name: 'Letterboxd ▾' }).click();
  await page.getByRole('menuitem', { name: 'Export for Letterboxd…' }).click();
  await expect(page.getByRole('status')).toHaveText(`2 viewings exported to ${target}.`);
  await expect(page.getByRole('menu')).toHaveCount(0);
  const text = readFileSync(target, 'utf8');
  expect(text.split('\n')[0]).toBe('Title,Year,tmdbID,imdbID,LetterboxdURI,WatchedDate,Rating10,Rewatch,Review');
  expect(text).toContain('"note 0, \\"quoted\\" \\\\ backslash"');

  // Three reviews of 600 kB: one file each, in the folder named.
  const diary = join(host.home, 'diary.csv');
  await saveDiary(page, { works: 1, perWork: 3, years: ['2024'], notes: () => 'x'.repeat(600_000) });
  await openDiary(page);
  page.once('dialog', (d) => void d.accept(diary));
  await page.getByRole('button', { name: 'Letterboxd ▾' }).click();
  await page.getByRole('menuitem', { name: 'Export for Letterboxd…' }).click();
  await expect(page.getByRole('status')).toHaveText(
    `3 viewings exported, in 3 files in ${host.home} (Letterboxd takes files of 1 MB at most).`,
  );
  expect(existsSync(join(host.home, 'diary-3.csv'))).toBe(true);
});

test('above 200 viewings the export offers the whole diary and the chip shown, each named for what it writes', async ({ page, host }) => {
  await page.goto(host.url);
  await saveDiary(page, { works: 25, perWork: 10, years: ['2023', '2024', ''] });
  await openDiary(page);
  // the chips come with the diary's first answer: read them once they are all shown
  for (const year of ['2023', '2024', 'No date']) await expect(chips(page).filter({ hasText: year })).toHaveCount(1);
  const counts = Object.fromEntries(
    (await chips(page).allTextContents()).map((c) => [c.replace(/ \d+$/, ''), Number(c.match(/\d+$/)?.[0])]),
  );
  const exportAs = async (item: string, name: string): Promise<string[]> => {
    const file = join(host.home, name);
    page.once('dialog', (d) => {
      expect(d.defaultValue()).toBe(join(host.home, name));
      void d.accept(d.defaultValue());
    });
    await page.getByRole('button', { name: 'Letterboxd ▾' }).click();
    await expect(page.getByRole('menuitem', { name: /^Export/ })).toHaveText([
      'Export the whole diary for Letterboxd…',
      item,
    ]);
    await page.getByRole('menuitem', { name: item }).click();
    await expect(page.getByRole('status')).toContainText(`exported to ${file}.`);
    return readFileSync(file, 'utf8').trim().split('\n').slice(1);
  };

  const in2024 = await exportAs('Export 2024 for Letterboxd…', 'Reelhaven diary 2024.csv');
  expect(in2024).toHaveLength(counts['2024']);
  expect(in2024.every((row) => row.includes(',2024-'))).toBe(true);

  await chips(page).filter({ hasText: 'No date' }).click();
  await expect(chips(page).filter({ hasText: 'No date' })).toHaveAttribute('aria-pressed', 'true');
  const undated = await exportAs('Export the undated viewings for Letterboxd…', 'Reelhaven diary undated.csv');
  expect(undated).toHaveLength(counts['No date']);

  const whole = join(host.home, 'Reelhaven diary all.csv');
  page.once('dialog', (d) => {
    expect(d.defaultValue()).toBe(whole);
    void d.accept(d.defaultValue());
  });
  await page.getByRole('button', { name: 'Letterboxd ▾' }).click();
  await page.getByRole('menuitem', { name: 'Export the whole diary for Letterboxd…' }).click();
  await expect(page.getByRole('status')).toHaveText(`250 viewings exported to ${whole}.`);
  expect(readFileSync(whole, 'utf8').trim().split('\n')).toHaveLength(251);
});

test('"Open its page" in a viewing of the diary opens the work page', async ({ page, host }) => {
  await page.goto(host.url);
  await saveDiary(page, { works: 2, perWork: 1, years: ['2024'] });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await openDiary(page);
  await entries(page).filter({ hasText: 'Film 001' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Open its page' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(page.locator('[data-work-page="0190e500-0000-7000-8000-000000000001"]')).toBeVisible();
  expect(errors).toEqual([]);
});

test('a page that fails shows its text in place and keeps the pages already shown', async ({ page, host }) => {
  await page.goto(host.url);
  await saveDiary(page, { works: 30, perWork: 10, years: ['2024'] });
  await page.route('**/invoke/diary', async (route) => {
    const body = JSON.parse(route.request().postData() ?? '{}') as { after: unknown };
    if (body.after === null) return route.continue();
    await route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ code: 'db', message: 'disk I/O error', issues: [] }) });
  });
  await openDiary(page);
  await expect(entries(page)).toHaveCount(200);
  await page.locator('[data-route="diary"]').evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  await expect(page.getByTestId('diary-error')).toHaveText('The library database could not be read or written.');
  await expect(entries(page)).toHaveCount(200);
  await expect(page.getByTestId('diary-count')).toHaveText('300 viewings');
});

// Small finish of the statistics, the diary, the images panel and the release rows, on the
// loopback host with the real core, in a dark and a light theme at 800 and 1280 px: what lines
// up is measured, and the pictures are the test's output.
import type { Locator, Page } from '@playwright/test';
import { expect, test } from './host';
import { anyId, call, editionId, openWork, saveWork, workId } from './work-fixture';

const FILM = workId(1);
const OTHER = workId(2);
const shots = (name: string) => `${process.env.RVH_E2E_OUT ?? '/tmp/reelhaven-e2e-results'}/finish/${name}.png`;
const box = async (l: Locator) => (await l.boundingBox())!;
const main = (page: Page, name: string) =>
  page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true }).click();

async function library(page: Page): Promise<void> {
  await saveWork(page, {
    id: FILM,
    title: 'Heat',
    year: 1995,
    extra: {
      viewings: [{ id: anyId(0x7e00, 1), watchedOn: '2024-05-01', editionId: null, rating: 8, notes: 'A long review. '.repeat(40) }],
    },
  });
  await saveWork(page, { id: OTHER, title: 'Ran', year: 1985, extra: { viewings: [{ id: anyId(0x7e00, 2), watchedOn: '2024-05-02', editionId: null, rating: 6, notes: 'Short.' }] } });
  for (const [n, work, medium, packaging] of [[1, FILM, 'Blu-ray', 'steelbook'], [2, OTHER, 'DVD', 'keep_case']] as const)
    await call(page, 'save_edition', {
      edition: { id: editionId(n), medium, nature: 'physical', ownership: 'owned', packaging, slipcover: true, items: [{ id: anyId(0x17e0, n), workId: work, cutId: null }] },
    });
}

for (const theme of ['dark', 'light'] as const)
  for (const width of [800, 1280])
    test(`statistics, diary, images and releases line up at ${width} px in the ${theme} theme`, async ({ page, host }) => {
      test.setTimeout(60_000);
      await page.setViewportSize({ width, height: 800 });
      await page.goto(host.url);
      await call(page, 'set_theme', { theme });
      await library(page);
      await page.goto(host.url);
      const tag = `${theme}-${width}`;

      await main(page, 'Statistics');
      const lists = page.locator('.list');
      await expect(lists.first()).toBeVisible();
      // Lists side by side start their first bar at the same height.
      const firsts = await Promise.all((await lists.all()).map(async (l) => (await box(l.locator('.row').first())).y));
      const heads = await Promise.all((await lists.all()).map(async (l) => (await box(l.locator('h3'))).y));
      for (let i = 0; i < firsts.length; i++) for (let j = 0; j < firsts.length; j++) if (heads[i] === heads[j]) expect(firsts[i]).toBe(firsts[j]);
      await page.screenshot({ path: shots(`statistics-${tag}`), fullPage: true });

      await main(page, 'Diary');
      const posters = page.locator('[data-viewing] .poster');
      await expect(posters).toHaveCount(2);
      expect((await box(posters.nth(0))).x).toBe((await box(posters.nth(1))).x);
      await page.screenshot({ path: shots(`diary-${tag}`) });

      await openWork(page, host, FILM);
      await page.getByRole('button', { name: 'Edit movie' }).click();
      await page.getByRole('button', { name: 'Add a release date' }).click();
      const date = page.locator('[data-slot="edit-work"]').getByPlaceholder('YYYY, YYYY-MM or YYYY-MM-DD').first();
      await date.scrollIntoViewIfNeeded();
      // The whole placeholder shows in the cell: its text is no wider than the field's inside.
      const fits = await date.evaluate((el: HTMLInputElement) => {
        const s = getComputedStyle(el);
        const context = document.createElement('canvas').getContext('2d')!;
        context.font = `${s.fontSize} ${s.fontFamily}`;
        const inside = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
        return context.measureText(el.placeholder).width <= inside;
      });
      expect(fits).toBe(true);
      await page.screenshot({ path: shots(`releases-${tag}`) });
      await page.getByRole('tab', { name: 'Images' }).click();
      const panel = page.getByTestId('images-panel');
      const select = await box(panel.locator('.toolbar select'));
      const add = await box(panel.locator('.toolbar button'));
      expect(add.height).toBe(select.height);
      await page.screenshot({ path: shots(`images-${tag}`) });
    });

// The filter panel's chips and the bar of active filters on the loopback host with the real core:
// flags beside languages and countries, and the theme's look on every chip and toggle.
import type { Page } from '@playwright/test';
import { expect, test } from './host';
import { call, saveWork, workId } from './work-fixture';

const shots = (name: string) => `${process.env.RVH_E2E_OUT ?? '/tmp/reelhaven-e2e-results'}/filter-chips/${name}.png`;

// Buttons drawn with the browser's own grey outset border, which no theme gives.
const browserLook = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('button')]
      .filter((b) => b.getBoundingClientRect().width > 0 && getComputedStyle(b).borderTopStyle === 'outset')
      .map((b) => b.textContent?.trim() ?? ''),
  );

test('language and country chips show their flags, in the panel and in the bar; no chip has the browser look', async ({ page, host }) => {
  test.setTimeout(60_000);
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Amélie', year: 2001, extra: { originalLanguages: ['fr'], countries: ['FR'] } });
  await saveWork(page, { id: workId(2), title: 'Ran', year: 1985, extra: { originalLanguages: ['ja'], countries: ['JP'] } });
  for (const theme of ['dark', 'light'] as const) {
    await call(page, 'set_theme', { theme });
    for (const width of [800, 1280]) {
      await page.setViewportSize({ width, height: 800 });
      await page.goto(host.url);
      await page.getByRole('button', { name: /^Filters/ }).click();
      const panel = page.getByRole('complementary', { name: 'Filters' });
      const french = panel.locator('[data-key="originalLanguages"] .chip', { hasText: 'French' });
      await expect(french.locator('.flag')).toHaveText('🇫🇷');
      await expect(panel.locator('[data-key="productionCountries"] .chip', { hasText: 'Japan' }).locator('.flag')).toHaveText('🇯🇵');
      expect(await browserLook(page)).toEqual([]);
      await french.click();
      const bar = page.getByTestId('active-filters');
      await expect(bar.locator('.pill', { hasText: 'French' }).locator('.flag')).toHaveText('🇫🇷');
      expect(await browserLook(page)).toEqual([]);
      await page.screenshot({ path: shots(`panel-${theme}-${width}`) });

      // Nothing matches: the empty state's "Clear all" too has the theme's look.
      await panel.locator('[data-key="productionCountries"] .chip', { hasText: 'Japan' }).click();
      await expect(page.getByTestId('library-empty')).toBeVisible();
      expect(await browserLook(page)).toEqual([]);
      await page.screenshot({ path: shots(`empty-${theme}-${width}`) });
      await page.getByTestId('active-filters').getByRole('button', { name: 'Clear all' }).click();
    }
  }
});

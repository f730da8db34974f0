// Pictures of the library page for a person to look at: RVH_SHOTS=<folder> takes them, else skipped.
import type { Page } from '@playwright/test';
import { expect, test } from './shell-core';

const folder = process.env.RVH_SHOTS;

async function fill(page: Page, count: number): Promise<void> {
  await page.evaluate(async (n) => {
    const names = ['The Long Goodbye', 'L’Atalante', 'Stalker', 'Le Mépris', 'Tokyo Story', 'Heat', 'Alien', 'Vertigo'];
    for (let i = 1; i <= n; i++) {
      const id = `0190d000-0000-7000-8000-${String(i).padStart(12, '0')}`;
      await fetch('/invoke/save_work', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({
          work: { id, kind: i % 5 === 0 ? 'series' : 'movie', originalTitle: `${names[i % names.length]} ${i}`, year: 1940 + (i % 80) },
          imports: [],
        }),
      });
    }
  }, count);
  await page.reload();
}

for (const theme of ['dark', 'light', 'wood']) {
  test.describe(`${theme} theme`, () => {
    test.use({ settings: { theme } });
    test(`library pictures in the ${theme} theme`, async ({ page, core }) => {
      test.skip(!folder, 'RVH_SHOTS is not set');
      await core.start(page);
      await expect(page.getByTestId('library-empty')).toBeVisible();
      await page.screenshot({ path: `${folder}/library-empty-${theme}.png` });
      await fill(page, 60);
      await expect(page.getByTestId('library-count')).toHaveText('60 titles');
      await page.waitForTimeout(300);
      await page.screenshot({ path: `${folder}/library-works-${theme}.png` });
      await page.getByRole('button', { name: 'Filters' }).click();
      await page.locator('[data-work]').nth(1).click({ modifiers: ['Control'] });
      await page.waitForTimeout(300);
      await page.screenshot({ path: `${folder}/library-panel-${theme}.png` });
      await page.setViewportSize({ width: 560, height: 800 });
      await page.waitForTimeout(300);
      await page.screenshot({ path: `${folder}/library-narrow-${theme}.png` });
    });
  });
}

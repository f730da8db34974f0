// The watchlist and the wishlist on the loopback host with the real core.
import type { Page } from '@playwright/test';
import { command, editionFixture, expect, fixtureId, test } from './host';

const work = (n: number) => fixtureId(510, n);
const edition = (n: number) => fixtureId(511, n);

async function nav(page: Page, name: string) {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true }).click();
}

const cardTitles = (page: Page) => page.locator('[data-watch] .title');

test('the watchlist sorts, clears the edition with "Any", and a viewing takes a work off', async ({ page, host }) => {
  await page.goto(host.url);
  const rows = [
    { n: 1, title: 'Alpha', year: 1990, runtimeMin: 120, addedOn: '2024-01-01' },
    { n: 2, title: 'Bravo', year: 2010, runtimeMin: 90, addedOn: '2024-03-01' },
    { n: 3, title: 'Charlie', year: 2020, runtimeMin: 150, addedOn: '2024-02-01' },
  ];
  for (const r of rows) {
    await command(page, 'save_work', {
      work: { id: work(r.n), kind: 'movie', originalTitle: r.title, year: r.year, runtimeMin: r.runtimeMin },
      imports: [],
    });
  }
  await command(page, 'save_edition', { edition: editionFixture(edition(1), [work(1)], { label: 'Steelbook' }) });
  for (const r of rows) {
    const entry = { addedOn: r.addedOn, editionId: r.n === 1 ? edition(1) : null };
    await command(page, 'set_watchlist', { id: work(r.n), entry });
  }
  await page.reload();
  await nav(page, 'Watchlist');
  await expect(page.getByTestId('watchlist-count')).toHaveText('3 to watch');

  const sort = page.getByRole('combobox', { name: 'Sort by' });
  const cases: [string, string[]][] = [
    ['Last added first', ['Bravo', 'Charlie', 'Alpha']],
    ['Title', ['Alpha', 'Bravo', 'Charlie']],
    ['Latest first', ['Charlie', 'Bravo', 'Alpha']],
    ['Shortest first', ['Bravo', 'Alpha', 'Charlie']],
  ];
  for (const [label, titles] of cases) {
    await sort.selectOption({ label });
    await expect(cardTitles(page)).toHaveText(titles);
  }

  // The edition to watch shows on the card until "Any" clears it.
  const alpha = page.locator(`[data-watch="${work(1)}"]`);
  await expect(alpha.locator('.edition')).toHaveText('Steelbook');
  await alpha.locator('.card').click();
  const dialog = page.getByRole('dialog');
  const choice = dialog.getByRole('combobox', { name: 'Edition to watch' });
  await expect(choice).toHaveValue(edition(1));
  await choice.selectOption({ label: 'Any' });
  await expect(alpha.locator('.edition')).toHaveCount(0);
  await expect(choice).toHaveValue('');
  await dialog.getByRole('button', { name: 'Close' }).click();

  // A viewing logged today takes Bravo off.
  await page.locator(`[data-watch="${work(2)}"] .card`).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Watched…' }).click();
  const log = page.getByRole('dialog').filter({ hasText: 'Log a viewing' });
  await log.getByRole('button', { name: 'Save' }).click();
  await expect(page.getByTestId('watchlist-count')).toHaveText('2 to watch');
  await expect(cardTitles(page)).toHaveText(['Alpha', 'Charlie']);
  await expect(page.getByRole('dialog')).toHaveCount(0);
});

test('the wishlist lists the editions wished for only', async ({ page, host }) => {
  await page.goto(host.url);
  for (const n of [1, 2, 3]) {
    await command(page, 'save_work', { work: { id: work(n), kind: 'movie', originalTitle: `Wish ${n}` }, imports: [] });
  }
  await command(page, 'save_edition', { edition: editionFixture(edition(1), [work(1)], { ownership: 'wishlist', label: 'Wanted' }) });
  await command(page, 'save_edition', { edition: editionFixture(edition(2), [work(2)], { ownership: 'owned' }) });
  await command(page, 'save_edition', { edition: editionFixture(edition(3), [work(3)], { ownership: 'wishlist' }) });
  await page.reload();
  await nav(page, 'Wishlist');
  await expect(page.getByTestId('wishlist-count')).toHaveText('2 editions');
  const grid = page.getByTestId('wishlist');
  await expect(grid.locator(`[data-edition]`)).toHaveCount(2);
  await expect(grid.getByText('Wish 2')).toHaveCount(0);
  // No status mark on cards that all say the same.
  await expect(grid.locator(`[data-edition="${edition(1)}"]`)).not.toContainText('Wishlist');
  await grid.locator(`[data-edition="${edition(1)}"]`).click();
  await expect(page.locator('[data-route="work"]')).toBeVisible();
});

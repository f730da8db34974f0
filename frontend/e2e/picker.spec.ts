// The work picker outside the edition editor: the diary's "+ Viewing" and the watchlist's "+ Add",
// on the loopback host with the real core.
import type { Page } from '@playwright/test';
import { expect, test } from './host';
import { call, editionId, saveEdition, saveWork, sqlite, today, workId } from './work-fixture';

const FILM = workId(1);

async function nav(page: Page, name: string) {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true }).click();
}

test('"+ Viewing" finds a movie of the library and logs its viewing with its only edition chosen', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await saveEdition(page, { id: editionId(1), work: FILM, medium: 'Blu-ray' });
  await page.goto(host.url);
  await nav(page, 'Diary');
  await page.getByRole('button', { name: '+ Viewing' }).click();
  const finder = page.getByTestId('find-work');
  await expect(finder.getByRole('heading', { name: 'Log a viewing' })).toBeVisible();
  await expect(finder).toContainText('Find the movie in the library (or create it).');
  await finder.getByRole('searchbox', { name: 'Add a movie' }).fill('hea');
  await finder.getByRole('button', { name: 'Heat (1995)' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByLabel('Edition watched')).toHaveValue(editionId(1));
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.getByTestId('diary-count')).toHaveText('1 viewing');
  expect(sqlite(host, `SELECT watched_on, edition_id FROM viewing WHERE work_id = '${FILM}'`)).toEqual([`${today()}|${editionId(1)}`]);
});

test('"+ Add" on the watchlist creates a movie outside the collection and puts it on the watchlist', async ({ page, host }) => {
  await page.goto(host.url);
  await nav(page, 'Watchlist');
  await page.getByRole('button', { name: '+ Add' }).click();
  const finder = page.getByTestId('find-work');
  await expect(finder.getByRole('heading', { name: 'Add to the watchlist' })).toBeVisible();
  await finder.getByRole('searchbox', { name: 'Add a movie' }).fill('Thief');
  await finder.getByRole('button', { name: 'Create “Thief”…' }).click();
  const dialog = page.getByTestId('new-movie');
  await expect(dialog).toContainText('Created outside the collection');
  await dialog.getByLabel('Year').fill('1981');
  await dialog.getByRole('button', { name: 'Create without importing' }).click();
  await expect(page.getByTestId('watchlist-count')).toHaveText('1 to watch');
  expect(sqlite(host, "SELECT year, outside_collection FROM work WHERE original_title = 'Thief'")).toEqual(['1981|1']);
  const id = sqlite(host, "SELECT id FROM work WHERE original_title = 'Thief'")[0] as string;
  const details = await call<{ work: { watchlist: { addedOn: string; editionId: string | null } | null } }>(page, 'work_details', { id });
  expect(details.work.watchlist).toMatchObject({ addedOn: today(), editionId: null });
});

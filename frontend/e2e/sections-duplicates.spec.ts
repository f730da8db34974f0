// Settings → Duplicates on the loopback host with the real core: the report, the merge of two films
// read back from the database, and the report loaded on opening when sync found duplicates.
import type { Page } from '@playwright/test';
import { expect, test, type Host } from './host';
import { callLog, editionId, saveEdition, saveWork, sent, sqlite, workId } from './work-fixture';

async function openDuplicates(page: Page, host: Host, reload = true): Promise<void> {
  if (reload) await page.goto(host.url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('[data-section="duplicates"]').click();
  await expect(page.getByRole('heading', { name: 'Possible duplicates' })).toBeVisible();
}

test('two films of the same title and year merge into the one with more editions', async ({ page, host }) => {
  await page.goto(host.url);
  // The group lists the lower id first: that film has fewer editions.
  await saveWork(page, { id: workId(1), title: 'The Killers', year: 1946 });
  await saveWork(page, { id: workId(2), title: 'The Killers', year: 1946 });
  await saveEdition(page, { id: editionId(1), work: workId(1), medium: 'DVD' });
  await saveEdition(page, { id: editionId(2), work: workId(2), medium: 'Blu-ray' });
  await saveEdition(page, { id: editionId(3), work: workId(2), medium: 'DVD' });
  await openDuplicates(page, host);
  const log = callLog(page);
  // Without duplicates from sync, nothing is asked on opening.
  expect(sent(log, 'duplicate_report')).toEqual([]);
  await page.getByRole('button', { name: 'Find possible duplicates' }).click();
  await expect(page.getByRole('heading', { name: '1 group of movies' })).toBeVisible();
  const group = page.locator('[data-group="0"]');
  await expect(group.getByRole('button', { name: 'The Killers (1946)' })).toHaveCount(2);
  await expect(group).toContainText('same title');

  await group.getByRole('button', { name: 'Merge…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Merge these movies' });
  await expect(dialog).toContainText('with their rating where it has none, and their notes joined to its own.');
  const choices = dialog.getByRole('radio');
  await expect(choices).toHaveCount(2);
  await expect(choices.nth(1)).toBeChecked();
  await expect(dialog.locator('label').nth(1)).toContainText('2 editions');
  await dialog.getByRole('button', { name: 'Merge', exact: true }).click();
  await expect(page.getByText('Movies merged.')).toBeVisible();
  await expect(page.getByText('No possible duplicate found.')).toBeVisible();
  expect(sent(log, 'merge_works').map((c) => c.body)).toEqual([{ kept: workId(2), gone: [workId(1)] }]);
  expect(sqlite(host, `SELECT id, deleted_at IS NOT NULL FROM work ORDER BY id`)).toEqual([`${workId(1)}|1`, `${workId(2)}|0`]);
  expect(sqlite(host, `SELECT DISTINCT work_id FROM edition_item WHERE edition_id IN ('${editionId(1)}', '${editionId(2)}', '${editionId(3)}')`)).toEqual([
    workId(2),
  ]);
});

test('a movie and a series in one group give no Merge…', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Fargo', year: 1996 });
  await saveWork(page, { id: workId(2), title: 'Fargo', year: 1996, kind: 'series' });
  await openDuplicates(page, host);
  await page.getByRole('button', { name: 'Find possible duplicates' }).click();
  await expect(page.getByRole('heading', { name: '1 group of movies' })).toBeVisible();
  await expect(page.locator('[data-group="0"]').getByRole('button', { name: 'Fargo (1996)' })).toHaveCount(2);
  await expect(page.getByRole('button', { name: 'Merge…' })).toHaveCount(0);
});

test('a sync status that counts duplicates loads the report on opening', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Laura', year: 1944 });
  await saveWork(page, { id: workId(2), title: 'Laura', year: 1944 });
  await page.goto(host.url);
  await expect(page.getByRole('navigation', { name: 'Main' })).toBeVisible();
  const status = { syncs: true, running: false, error: null, last: 1, images: null, duplicates: 1 };
  const log = callLog(page);
  // An event sent before the page listens is lost: send it again until the opened section shows it.
  await expect(async () => {
    expect(await host.emit('sync-status', status)).toBe(204);
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Library', exact: true }).click();
    await openDuplicates(page, host, false);
    await expect(page.getByRole('heading', { name: '1 group of movies' })).toBeVisible({ timeout: 1000 });
  }).toPass();
  expect(sent(log, 'duplicate_report').length).toBeGreaterThan(0);
});

// Settings → Organize on the loopback host with the real core: renames, merges, deletes and moves of
// the references, and the publishers of editions, read back from the database.
import type { Page } from '@playwright/test';
import { expect, test, type Host } from './host';
import { anyId, call, callLog, saveEdition, saveWork, sent, sqlite, workId, editionId } from './work-fixture';

const genre = (n: number) => anyId(0x6e00, n);
const category = (n: number) => anyId(0xca70, n);

async function openOrganize(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('[data-section="organize"]').click();
  await expect(page.getByRole('heading', { name: 'Organize the library' })).toBeVisible();
}

const row = (page: Page, id: string) => page.locator(`[data-row="${id}"]`);
const nameField = (page: Page, id: string) => row(page, id).getByRole('textbox', { name: 'Name' }).first();

async function rename(page: Page, id: string, name: string): Promise<void> {
  await nameField(page, id).fill(name);
  await nameField(page, id).press('Enter');
}

test('a genre renamed to another in other case asks to merge; cancel calls nothing, merge moves the works', async ({ page, host }) => {
  await page.goto(host.url);
  await call(page, 'save_genre', { genre: { id: genre(1), name: 'Drama', createdAt: 0, updatedAt: 0 } });
  await call(page, 'save_genre', { genre: { id: genre(2), name: 'Comedy', createdAt: 0, updatedAt: 0 } });
  await saveWork(page, { id: workId(1), title: 'Le Jour se lève', extra: { genreIds: [genre(2)] } });
  await saveWork(page, { id: workId(2), title: 'Quai des brumes', extra: { genreIds: [genre(2)] } });
  await openOrganize(page, host);
  const log = callLog(page);
  await expect(row(page, genre(2))).toContainText('2 movies');
  await expect(row(page, genre(1))).toContainText('Unused');

  await rename(page, genre(2), 'drama');
  const question = page.getByRole('dialog').filter({ hasText: 'Merge “Comedy” into “Drama”?' });
  await expect(question).toContainText('2 movies will move to “Drama”.');
  await question.getByRole('button', { name: 'Cancel' }).click();
  await expect(nameField(page, genre(2))).toHaveValue('Comedy');
  expect(log.map((c) => c.cmd)).toEqual([]);

  await rename(page, genre(2), 'DRAMA');
  await page.getByRole('dialog').filter({ hasText: 'Merge “Comedy” into “Drama”?' }).getByRole('button', { name: 'Merge' }).click();
  await expect(row(page, genre(2))).toHaveCount(0);
  await expect(row(page, genre(1))).toContainText('2 movies');
  expect(sent(log, 'merge_genres').map((c) => c.body)).toEqual([{ from: genre(2), into: genre(1) }]);
  expect(sqlite(host, 'SELECT work_id, genre_id FROM work_genre ORDER BY work_id')).toEqual([
    `${workId(1)}|${genre(1)}`,
    `${workId(2)}|${genre(1)}`,
  ]);
});

test('categories: a sibling name is taken, a blank name comes back, the delete message, moves and the In choice', async ({
  page,
  host,
}) => {
  await page.goto(host.url);
  const save = (n: number, name: string, parentId: string | null, position: number) =>
    call(page, 'save_category', { category: { id: category(n), name, parentId, position, createdAt: 0, updatedAt: 0 } });
  await save(1, 'Films', null, 0);
  await save(2, 'Series', null, 1);
  await save(3, 'Noir', category(1), 0);
  await save(4, 'Western', category(1), 1);
  await save(5, 'Spaghetti', category(4), 0);
  for (let i = 1; i <= 3; i++) await saveWork(page, { id: workId(i), title: `Film ${i}`, extra: { categoryId: category(1) } });
  await saveWork(page, { id: workId(4), title: 'Film 4', extra: { categoryId: category(5) } });
  await openOrganize(page, host);
  const log = callLog(page);

  // With the sub-categories preference on, a parent counts its descendants' movies too.
  await expect(row(page, category(1)).locator('.count').first()).toHaveText('4 movies');
  await expect(row(page, category(2)).locator('.count').first()).toHaveText('Unused');

  await rename(page, category(2), 'films');
  await expect(row(page, category(2)).getByRole('alert')).toHaveText('This name is already taken there.');
  await expect(nameField(page, category(2))).toHaveValue('Series');

  log.length = 0;
  await nameField(page, category(3)).fill('   ');
  await nameField(page, category(3)).blur();
  await expect(nameField(page, category(3))).toHaveValue('Noir');
  expect(log).toEqual([]);

  await row(page, category(1)).getByRole('button', { name: 'Delete' }).first().click();
  const question = page.getByRole('dialog').filter({ hasText: 'Delete “Films”?' });
  await expect(question).toContainText(
    'It is used by 3 movies, which will simply lose it. Its 2 sub-categories will move to the first level.',
  );
  await question.getByRole('button', { name: 'Cancel' }).click();
  expect(sent(log, 'delete_category')).toEqual([]);

  // The first sibling cannot go up; going down saves only the siblings whose place changed.
  await expect(row(page, category(3)).getByRole('button', { name: 'Move up' }).first()).toBeDisabled();
  await row(page, category(3)).getByRole('button', { name: 'Move down' }).first().click();
  await expect.poll(() => sent(log, 'save_category').length).toBe(2);
  expect(sent(log, 'save_category').map((c) => [(c.body.category as { id: string }).id, (c.body.category as { position: number }).position])).toEqual([
    [category(4), 0],
    [category(3), 1],
  ]);
  expect(sqlite(host, `SELECT name, position FROM category WHERE id IN ('${category(3)}', '${category(4)}') ORDER BY position`)).toEqual([
    'Western|0',
    'Noir|1',
  ]);

  // "In" offers neither the category nor what lies below it.
  const offered = await row(page, category(4)).getByRole('combobox', { name: 'In' }).first().locator('option').allTextContents();
  expect(offered).toEqual(['First level', 'Films', 'Films › Noir', 'Series']);
});

test('publishers: a search from nine on, and a merge moves every edition', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Stalker' });
  const publishers = ['Arrow', 'arrow video', 'Criterion', 'Eureka', 'Indicator', 'Kino', 'Potemkine', 'Second Sight'];
  for (const [i, publisher] of publishers.entries())
    await saveEdition(page, { id: editionId(i + 1), work: workId(1), medium: 'Blu-ray', extra: { publisher } });
  await saveEdition(page, { id: editionId(20), work: workId(1), medium: 'DVD', extra: { publisher: 'Arrow' } });
  await openOrganize(page, host);
  const part = page.locator('[data-list="publishers"]');
  await expect(part.locator('li')).toHaveCount(8);
  await expect(page.getByRole('searchbox', { name: 'Edition publishers' })).toHaveCount(0);

  const field = part.locator('[data-publisher="arrow video"]').getByRole('textbox');
  await field.fill('ARROW');
  await field.press('Enter');
  const question = page.getByRole('dialog').filter({ hasText: 'Merge “arrow video” into “Arrow”?' });
  await expect(question).toContainText('1 edition will be published by “Arrow”.');
  await question.getByRole('button', { name: 'Merge' }).click();
  await expect(part.locator('li')).toHaveCount(7);
  await expect(part.locator('[data-publisher="Arrow"]')).toContainText('3 editions');
  expect(sqlite(host, "SELECT count(*) FROM edition WHERE publisher = 'Arrow' AND deleted_at IS NULL")).toEqual(['3']);
  expect(sqlite(host, "SELECT count(*) FROM edition WHERE publisher = 'arrow video'")).toEqual(['0']);

  await saveEdition(page, { id: editionId(30), work: workId(1), medium: 'DVD', extra: { publisher: 'Montparnasse' } });
  await saveEdition(page, { id: editionId(31), work: workId(1), medium: 'DVD', extra: { publisher: 'Éditions Carlotta' } });
  await saveEdition(page, { id: editionId(32), work: workId(1), medium: 'DVD', extra: { publisher: 'Wild Side' } });
  await page.locator('[data-section="about"]').click();
  await page.locator('[data-section="organize"]').click();
  await expect(part.locator('li')).toHaveCount(10);
  const search = page.getByRole('searchbox', { name: 'Edition publishers' });
  await search.fill('editions-CARLOTTA');
  await expect(part.locator('li')).toHaveCount(1);
  await expect(part.locator('li input')).toHaveValue('Éditions Carlotta');
});

// The work editor and the seasons editor on the loopback host, against the real core.
import type { Page } from '@playwright/test';
import { expect, test, type Host } from './host';
import { call, callLog, editionId, openWork, saveEdition, saveWork, sent, sqlite, workId } from './work-fixture';

const FILM = workId(1);
const SERIES = workId(2);

async function newWorkForm(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await page.goto(host.url);
  await page.getByRole('button', { name: '+ Add movie' }).click();
  await expect(page.getByRole('heading', { name: 'New movie' })).toBeVisible();
}

const editor = (page: Page) => page.locator('[data-slot="edit-work"]');

test('a new movie: the hint of the stored film, gone at once with the title; saved with a warning it goes to its page', async ({ page, host }) => {
  await newWorkForm(page, host);
  const log = callLog(page);
  await page.getByLabel('Original title').fill('heat');
  await page.getByLabel('Year', { exact: true }).fill('1995');
  const hint = page.getByTestId('similar-works');
  await expect(hint).toContainText('Maybe already in your library:');
  await expect(hint).toContainText('Heat (1995) · same title');
  // The wait restarts with each change: one question for the last value typed.
  expect(sent(log, 'similar_works').map((c) => (c.body.work as { year: number }).year)).toEqual([1995]);

  await page.getByLabel('Original title').fill('');
  await expect(hint).toHaveCount(0);
  const asked = sent(log, 'similar_works').length;

  await page.getByLabel('Original title').fill('Thief');
  await page.getByLabel('Year', { exact: true }).fill('1850');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  const id = (sent(log, 'save_work')[0]?.body.work as { id: string }).id;
  await expect(page.locator(`[data-work-page="${id}"]`)).toBeVisible();
  expect(sqlite(host, `SELECT kind, original_title, year FROM work WHERE id = '${id}'`)).toEqual(['movie|Thief|1850']);
  expect(sent(log, 'similar_works').length).toBeGreaterThanOrEqual(asked);
});

test('an existing movie saved with a warning stays, with the notice and Back', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
  await page.getByLabel('Year', { exact: true }).fill('1850');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(editor(page).getByRole('status')).toHaveText('Saved. Some values look unusual: General');
  await expect(editor(page).getByRole('button', { name: 'Back', exact: true })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Save', exact: true })).toBeDisabled();
  expect(sqlite(host, `SELECT year FROM work WHERE id = '${FILM}'`)).toEqual(['1850']);
  await editor(page).getByRole('button', { name: 'Back', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
});

test('"Save and add images" on a new movie stays in the editor on the images tab', async ({ page, host }) => {
  await newWorkForm(page, host);
  await page.getByLabel('Original title').fill('Collateral');
  await page.getByRole('tab', { name: 'Images' }).click();
  await page.getByRole('button', { name: 'Save and add images' }).click();
  await expect(page.getByTestId('images-panel')).toBeVisible();
  await expect(page.getByRole('tab', { name: 'Images' })).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByRole('heading', { name: 'Collateral' })).toBeVisible();
  expect(sqlite(host, `SELECT count(*) FROM work WHERE original_title = 'Collateral'`)).toEqual(['1']);
});

test('a refused save marks the field and its tab and keeps what was typed', async ({ page, host }) => {
  await newWorkForm(page, host);
  await page.getByLabel('Year', { exact: true }).fill('1999');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(editor(page).getByRole('alert')).toHaveText(/1 field needs attention|fields need attention/);
  await expect(page.getByRole('tab', { name: /General/ }).locator('.badge')).toHaveText('1');
  await expect(page.getByLabel('Year', { exact: true })).toHaveValue('1999');
});

test('"Add several people": parentheses and colons give characters, only to actors', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
  await page.getByRole('tab', { name: 'People' }).click();

  await page.getByRole('button', { name: '+ Add several…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Add several people' });
  await dialog.getByRole('textbox').fill('A (x, y); B: z');
  await expect(dialog.getByTestId('people-entries')).toHaveText(['A — x, y', 'B — z'].join(''));
  await dialog.getByRole('button', { name: 'Add 2' }).click();
  await expect(dialog).toBeHidden();

  await page.getByRole('button', { name: '+ Add several…' }).click();
  await dialog.getByRole('combobox').selectOption('director');
  await dialog.getByRole('textbox').fill('A (x, y); B: z');
  await dialog.getByRole('button', { name: 'Add 2' }).click();

  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  const details = await call<{ work: { credits: { personName: string; personId: string; role: string; character: string | null }[] } }>(page, 'work_details', { id: FILM });
  const credits = details.work.credits.map((c) => [c.role, c.personName, c.character]);
  expect(credits).toEqual(
    expect.arrayContaining([
      ['cast', 'A', 'x, y'],
      ['cast', 'B', 'z'],
      ['director', 'A', null],
      ['director', 'B', null],
    ]),
  );
  // The same name is the same person, whatever its role.
  const idOf = (role: string, name: string) => details.work.credits.find((c) => c.role === role && c.personName === name)?.personId;
  expect(idOf('director', 'A')).toBe(idOf('cast', 'A'));
});

test('Escape with the discard question open does not cancel; leaving a changed form asks first', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
  await page.getByLabel('Original title').fill('Heat 2');
  await page.keyboard.press('Escape');
  const question = page.getByRole('dialog', { name: 'Discard changes?' });
  await expect(question).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(question).toBeHidden();
  await expect(page.getByLabel('Original title')).toHaveValue('Heat 2');

  await page.getByRole('link', { name: 'Settings' }).or(page.getByRole('button', { name: 'Settings' })).first().click();
  await expect(question).toBeVisible();
  await question.getByRole('button', { name: 'Discard' }).click();
  await expect(page.getByLabel('Original title')).toHaveCount(0);
  expect(sqlite(host, `SELECT original_title FROM work WHERE id = '${FILM}'`)).toEqual(['Heat']);
});

test('identifiers: a TMDB page address keeps its id, an emptied IMDb field removes that identifier', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995, extra: { externalIds: [{ provider: 'imdb', value: 'tt0113277', label: null }] } });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
  await page.getByRole('tab', { name: 'Identifiers' }).click();
  const tmdb = page.getByLabel('TMDB id', { exact: true });
  await tmdb.fill('https://www.themoviedb.org/movie/949-heat');
  await tmdb.press('Tab');
  await expect(tmdb).toHaveValue('949');
  await page.getByLabel('IMDb id', { exact: true }).fill('  ');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  const details = await call<{ work: { externalIds: { provider: string; value: string }[] } }>(page, 'work_details', { id: FILM });
  expect(details.work.externalIds.map((x) => [x.provider, x.value])).toEqual([['tmdb', '949']]);
});

test('delete asks with the movie message and removes it', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
  await page.getByRole('button', { name: 'Delete movie' }).click();
  const question = page.getByRole('dialog', { name: 'Delete “Heat”?' });
  await expect(question).toContainText('The movie and the editions that contain only it will be removed from the library.');
  await question.getByRole('button', { name: 'Delete' }).click();
  // The editor stands in place of the work page, so only its leaving shows the delete answered.
  await expect(page.locator('[data-slot="edit-work"]')).toHaveCount(0);
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toHaveCount(0);
  expect(sqlite(host, `SELECT deleted_at IS NOT NULL FROM work WHERE id = '${FILM}'`)).toEqual(['1']);
});

test.describe('seasons', () => {
  async function seasonsOf(page: Page, host: Host): Promise<void> {
    await openWork(page, host, SERIES);
    await page.getByRole('button', { name: 'Seasons and episodes' }).click();
    await expect(page.getByRole('heading', { name: 'Seasons of “Miami Vice”' })).toBeVisible();
  }
  const live = (host: Host) => sqlite(host, `SELECT kind, number FROM work WHERE parent_id = '${SERIES}' AND deleted_at IS NULL ORDER BY number`);

  test('"+ Season" numbers 1, 2, 3; 500 episodes asked add 200; saved in one call', async ({ page, host }) => {
    await page.goto(host.url);
    await saveWork(page, { id: SERIES, title: 'Miami Vice', kind: 'series', year: 1984 });
    await seasonsOf(page, host);
    await expect(page.getByText('No season yet.')).toBeVisible();
    for (let i = 0; i < 3; i++) await page.getByRole('button', { name: '+ Season' }).click();
    await expect(page.getByRole('tab')).toHaveText(['Season 1 (0)', 'Season 2 (0)', 'Season 3 (0)']);
    await page.getByLabel('Episodes to add').fill('500');
    await page.getByRole('button', { name: '200 episodes' }).click();
    await expect(page.getByRole('tab', { name: 'Season 3 (200)' })).toBeVisible();
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect(page.locator(`[data-work-page="${SERIES}"]`)).toBeVisible();
    expect(live(host)).toEqual(['season|1', 'season|2', 'season|3']);
    expect(sqlite(host, `SELECT count(*), max(number) FROM work WHERE kind = 'episode' AND deleted_at IS NULL`)).toEqual(['200|200']);
  });

  test('deleting the only season and saving removes every season; one held by an edition is refused', async ({ page, host }) => {
    await page.goto(host.url);
    await saveWork(page, { id: SERIES, title: 'Miami Vice', kind: 'series', year: 1984 });
    const season = workId(3);
    await call(page, 'save_series_children', {
      seriesId: SERIES,
      seasons: [{ season: { id: season, kind: 'season', originalTitle: 'Season 1', number: 1 }, episodes: [] }],
    });
    await saveEdition(page, { id: editionId(1), work: season, medium: 'DVD' });
    await seasonsOf(page, host);
    await page.getByRole('button', { name: 'Delete this season' }).click();
    const question = page.getByRole('dialog', { name: 'Delete “Season 1”?' });
    await expect(question).toContainText('The season and its 0 episodes will be deleted when you save.');
    await question.getByRole('button', { name: 'Delete' }).click();
    await expect(page.getByText('No season yet.')).toBeVisible();
    await expect(page.getByRole('tab')).toHaveCount(0);
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect(page.getByRole('alert')).toHaveText(
      'A season or an episode you removed is listed in an edition. Change the edition first, then delete it.',
    );
    expect(live(host)).toEqual(['season|1']);

    await call(page, 'delete_edition', { id: editionId(1) });
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect(page.locator(`[data-work-page="${SERIES}"]`)).toBeVisible();
    expect(live(host)).toEqual([]);
  });
});

test('"+ Add movie" puts the keyboard in the first field', async ({ page, host }) => {
  await newWorkForm(page, host);
  await expect(page.getByLabel('Original title')).toBeFocused();
});

test('a year beyond what the core reads is marked "Out of range." and neither saved nor looked up', async ({ page, host }) => {
  await newWorkForm(page, host);
  const log = callLog(page);
  await page.getByLabel('Original title').fill('Heat');
  await page.getByLabel('Year', { exact: true }).fill('99999999999999999999');
  await expect(editor(page).getByText('Out of range.')).toBeVisible();
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.waitForTimeout(600);
  expect(sent(log, 'save_work')).toEqual([]);
  expect(sent(log, 'similar_works').filter((c) => (c.body.work as { year: number }).year > 2_147_483_647)).toEqual([]);
  // Back within 32 bits, the form saves.
  await page.getByLabel('Year', { exact: true }).fill('1995');
  await expect(editor(page).getByText('Out of range.')).toHaveCount(0);
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect.poll(() => sent(log, 'save_work').length).toBe(1);
});

test('a viewing added in the editor opens its card at once', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
  await page.getByRole('tab', { name: /^Viewings/ }).click();
  await editor(page).getByRole('button', { name: 'Add viewing' }).click();
  await expect(editor(page).locator('.card-body')).toHaveCount(1);
  await expect(editor(page).locator('.card-body textarea')).toBeVisible();
  // The notes' prompt is the box's placeholder, not its label's tooltip.
  await expect(editor(page).locator('.card-body textarea')).toHaveAttribute('placeholder', /^Your impressions, a review/);
  await expect(editor(page).locator('[title^="Your impressions"]')).toHaveCount(0);
});

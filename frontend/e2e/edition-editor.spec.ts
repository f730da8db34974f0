// The edition editor on the loopback host, against the real core: every saved edition is read
// back with work_details and compared with what was typed, some columns also with sqlite3.
import type { Page } from '@playwright/test';
import { expect, test, type Host } from './host';
import { call, callLog, editionId, openWork, saveWork, sent, sqlite, workId } from './work-fixture';

const FILM = workId(1);
const OTHER = workId(2);

interface Stored {
  id: string;
  label: string | null;
  medium: string;
  nature: string;
  form: string | null;
  ownership: string;
  lentTo: string | null;
  purchaseDate: string | null;
  items: { workId: string; cutId: string | null }[];
  discs: { id: string; medium: string | null; workIds: string[] }[];
  files: { id: string; workIds: string[] }[];
  audioTracks: { discId: string | null }[];
}

const editorOf = (page: Page) => page.getByTestId('edition-editor');

async function storedEditions(page: Page, work: string): Promise<Stored[]> {
  return (await call<{ editions: Stored[] }>(page, 'work_details', { id: work })).editions;
}

async function newEditionForm(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: '+ Add edition' }).first().click();
  await expect(editorOf(page).getByRole('heading', { name: 'New edition' })).toBeVisible();
}

test('a new edition saved with only its medium holds the page work as its only item', async ({ page, host }) => {
  await newEditionForm(page, host);
  await page.screenshot({ path: '/tmp/ee/new.png', fullPage: true });
  await editorOf(page).getByLabel('Medium').fill('Blu-ray');
  await editorOf(page).getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  const [stored] = await storedEditions(page, FILM);
  expect(stored).toMatchObject({ medium: 'Blu-ray', nature: 'physical', form: 'original', ownership: 'owned', label: null });
  expect(stored?.items).toEqual([{ id: expect.any(String), workId: FILM, cutId: null }]);
});

test('a duplicate of a lent edition starts owned, without lending, purchase or files, and its images are copied once', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  const source = editionId(1);
  await call(page, 'save_edition', {
    edition: {
      id: source,
      label: 'Steelbook',
      medium: 'Blu-ray',
      nature: 'physical',
      ownership: 'lent',
      lentTo: 'Sam',
      lentOn: '2024-02',
      purchaseDate: '2023-05-01',
      purchasePriceCents: 2999,
      currency: 'EUR',
      store: 'Fnac',
      copyNumber: '12/300',
      items: [{ id: workId(900), workId: FILM, cutId: null }],
      discs: [{ id: workId(901), medium: 'Blu-ray', workIds: [], cutIds: [] }],
      audioTracks: [{ id: workId(902), discId: workId(901), languageCode: 'en', isCommentary: false, isAudioDescription: false }],
      files: [{ id: workId(903), role: 'main', currentName: 'heat.mkv', hashes: [], locations: [], links: [], workIds: [] }],
    },
  });
  const { png } = await import('./work-fixture');
  const { writeFileSync } = await import('node:fs');
  const path = `${host.home}/cover.png`;
  writeFileSync(path, png(60, 90, [200, 30, 30], [30, 30, 200]));
  await call(page, 'import_artwork', { owner: { edition: source }, path, role: 'cover_front', makePrimary: true });

  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'More actions' }).click();
  await page.getByRole('menuitem', { name: 'Duplicate' }).click();
  const editor = editorOf(page);
  await expect(editor.getByRole('heading', { name: 'New edition' })).toBeVisible();
  await expect(editor.getByLabel('Label')).toHaveValue('Steelbook (copy)');
  await expect(editor.getByLabel('Status')).toHaveValue('owned');
  await expect(editor.getByRole('tab', { name: 'Files', exact: true })).toBeVisible();

  // Saved and kept open on the images, then saved again: the images are copied once.
  const log = callLog(page);
  await editor.getByRole('tab', { name: 'Images' }).click();
  await editor.getByRole('button', { name: 'Save and add images' }).click();
  await expect(page.getByTestId('images-panel')).toBeVisible();
  await editor.getByRole('tab', { name: 'General' }).click();
  await editor.getByLabel('Label').fill('Steelbook copy');
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  expect(sent(log, 'copy_edition_artworks').length).toBe(1);
  expect(sent(log, 'save_edition').length).toBe(2);

  const copy = (await storedEditions(page, FILM)).find((e) => e.id !== source) as Stored;
  expect(copy).toMatchObject({ label: 'Steelbook copy', ownership: 'owned', lentTo: null, purchaseDate: null, files: [] });
  expect(copy.discs.length).toBe(1);
  expect(copy.discs[0]?.id).not.toBe(workId(901));
  expect(copy.audioTracks).toEqual([expect.objectContaining({ discId: copy.discs[0]?.id, mediaFileId: null })]);
  expect(sqlite(host, `SELECT count(*) FROM artwork WHERE edition_id = '${copy.id}'`)).toEqual(['1']);
  expect(sqlite(host, `SELECT ownership, lent_to IS NULL, purchase_price_cents IS NULL FROM edition WHERE id = '${copy.id}'`)).toEqual(['owned|1|1']);
});

test('the cells of the disc rows carry their column names', async ({ page, host }) => {
  await newEditionForm(page, host);
  const editor = editorOf(page);
  await editor.getByRole('tab', { name: 'Discs' }).click();
  await editor.getByRole('button', { name: 'Add disc' }).click();
  const row = editor.locator('[data-row="0"]');
  for (const name of ['Format', 'Type', 'Region', 'Label', 'Notes']) await expect(row.getByRole('combobox', { name }).or(row.getByRole('textbox', { name }))).toHaveCount(1);
});

test('a digital medium turns the nature digital and drops "original"; physical again gives "original"', async ({ page, host }) => {
  await newEditionForm(page, host);
  const editor = editorOf(page);
  await editor.getByLabel('Medium').fill('WEB-DL');
  await expect(editor.getByLabel('Nature')).toHaveValue('digital');
  await expect(editor.getByLabel('Form')).toHaveValue('');
  await expect(editor.getByLabel('Form').locator('option')).toHaveText(['—', 'ISO', 'Disc folder (BDMV, VIDEO_TS)', 'Remux', 'Encode (Rip)']);
  await editor.getByLabel('Nature').selectOption('physical');
  await expect(editor.getByLabel('Form')).toHaveValue('original');
  await editor.getByLabel('Nature').selectOption('digital');
  await editor.getByLabel('Form').selectOption('remux');
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  expect((await storedEditions(page, FILM))[0]).toMatchObject({ medium: 'WEB-DL', nature: 'digital', form: 'remux' });
});

test('the similar list comes 400 ms after the last keystroke of a known EAN and leaves at once with it', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: OTHER, title: 'Thief', year: 1981 });
  await call(page, 'save_edition', {
    edition: { id: editionId(5), label: 'Criterion', medium: 'Blu-ray', nature: 'physical', ownership: 'owned', eanUpc: '4006680071262', items: [{ id: workId(950), workId: OTHER, cutId: null }] },
  });
  await newEditionForm(page, host);
  const log = callLog(page);
  const editor = editorOf(page);
  await editor.getByLabel('EAN / UPC').pressSequentially('4006680071262', { delay: 30 });
  const list = page.getByTestId('similar-editions');
  await expect(list).toContainText('Another edition has this EAN / UPC:');
  await expect(list).toContainText('Thief — Criterion');
  // One question, for the whole code: the wait restarted with each key.
  expect(sent(log, 'similar_editions').map((c) => (c.body.edition as { eanUpc: string }).eanUpc)).toEqual(['4006680071262']);
  await editor.getByLabel('EAN / UPC').fill('');
  await expect(list).toHaveCount(0);
});

const SERIES = workId(10);
const season = (n: number) => ({ id: workId(100 + n), kind: 'season', parentId: SERIES, number: n, originalTitle: `Season ${n}` });
const episode = (s: number, e: number) => ({
  id: workId(200 + s * 10 + e),
  kind: 'episode',
  parentId: season(s).id,
  number: e,
  originalTitle: `Episode ${s}.${e}`,
});

async function saveSeries(page: Page): Promise<void> {
  await saveWork(page, { id: SERIES, title: 'The Wire', kind: 'series', year: 2002 });
  await call(page, 'save_series_children', {
    seriesId: SERIES,
    seasons: [1, 2].map((s) => ({ season: season(s), episodes: [1, 2, 3, 4].map((e) => episode(s, e)) })),
  });
}

test('unticking the whole series with no other item asks to take it out; Cancel leaves it unsaved', async ({ page, host }) => {
  await page.goto(host.url);
  await saveSeries(page);
  await openWork(page, host, SERIES);
  await page.getByRole('button', { name: '+ Add edition' }).first().click();
  const editor = editorOf(page);
  await editor.getByLabel('Medium').fill('DVD');
  const whole = editor.getByRole('checkbox', { name: 'The whole series' });
  await expect(whole).toBeChecked();
  await whole.uncheck();
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog).toContainText('Take this movie out of the edition?');
  await expect(dialog).toContainText('The edition will no longer be on the page of “The Wire”.');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(editor.getByRole('heading', { name: 'New edition' })).toBeVisible();
  expect(sqlite(host, 'SELECT count(*) FROM edition')).toEqual(['0']);

  // A season ticked instead keeps it on the page, with the episodes it reaches offered to the discs.
  await editor.getByRole('checkbox', { name: 'Season 2' }).check();
  await editor.getByRole('tab', { name: 'Discs' }).click();
  await editor.getByRole('button', { name: 'Add disc' }).click();
  await editor.getByRole('searchbox').or(editor.getByPlaceholder('Search…')).first().fill('S2 E3');
  await editor.getByRole('option', { name: 'S2 E3 — Episode 2.3' }).click();
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${SERIES}"]`)).toBeVisible();
  const [stored] = await storedEditions(page, SERIES);
  expect(stored?.items.map((i) => i.workId)).toEqual([season(2).id]);
  expect(stored?.discs.map((d) => d.workIds)).toEqual([[episode(2, 3).id]]);
});

test('removing the last item of a work clears it from every disc and file; the only item cannot be removed', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await saveWork(page, { id: OTHER, title: 'Thief', year: 1981 });
  await call(page, 'save_edition', {
    edition: {
      id: editionId(7),
      label: 'Mann box',
      medium: 'Blu-ray',
      nature: 'physical',
      ownership: 'owned',
      items: [{ id: workId(960), workId: FILM, cutId: null }, { id: workId(961), workId: OTHER, cutId: null }],
      discs: [{ id: workId(962), medium: 'Blu-ray', workIds: [FILM, OTHER], cutIds: [] }],
      files: [{ id: workId(963), role: 'main', currentName: 'thief.mkv', hashes: [], locations: [], links: [], workIds: [OTHER] }],
    },
  });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit edition' }).click();
  const editor = editorOf(page);
  const contents = editor.getByTestId('edition-contents');
  await expect(contents.locator('.item .name')).toHaveText(['Heat (1995)', 'Thief (1981)']);
  await contents.getByRole('button', { name: 'Remove from the edition' }).nth(1).click();
  await expect(contents.getByRole('button', { name: 'Remove from the edition' })).toBeDisabled();
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  const [stored] = await storedEditions(page, FILM);
  expect(stored?.items.map((i) => i.workId)).toEqual([FILM]);
  expect(stored?.discs[0]?.workIds).toEqual([FILM]);
  expect(stored?.files[0]?.workIds).toEqual([]);
});

test('three discs: the copy buttons, copies appended twice, the first disc takes the medium, a deleted disc sends its tracks to "No disc"', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  const disc = (n: number) => ({ id: workId(970 + n), medium: 'Blu-ray', workIds: [], cutIds: [] });
  const audio = (n: number, discId: string | null) => ({ id: workId(980 + n), discId, languageCode: 'en', isCommentary: false, isAudioDescription: false });
  await call(page, 'save_edition', {
    edition: {
      id: editionId(8),
      medium: 'Blu-ray',
      nature: 'physical',
      ownership: 'owned',
      items: [{ id: workId(969), workId: FILM, cutId: null }],
      discs: [disc(1), disc(2), disc(3)],
      audioTracks: [audio(1, disc(1).id), audio(2, disc(2).id), audio(3, disc(3).id), audio(4, null)],
    },
  });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit edition' }).click();
  const editor = editorOf(page);
  await editor.getByRole('tab', { name: 'Audio (4)' }).click();
  const bar = editor.getByRole('tablist', { name: 'Tracks of disc' });
  await expect(bar.getByRole('tab')).toHaveText(['Disc 1 · Blu-ray 1', 'Disc 2 · Blu-ray 1', 'Disc 3 · Blu-ray 1', 'No disc 1']);
  const copyButtons = editor.getByRole('button', { name: /^Copy audio and subtitles from disc/ });
  await bar.getByRole('tab', { name: /Disc 3/ }).click();
  await expect(copyButtons).toHaveText(['Copy audio and subtitles from disc 1', 'Copy audio and subtitles from disc 2']);
  await bar.getByRole('tab', { name: /Disc 1/ }).click();
  await expect(copyButtons).toHaveCount(0);
  await bar.getByRole('tab', { name: 'No disc' }).click();
  await expect(copyButtons).toHaveText(['Copy audio and subtitles from disc 1', 'Copy audio and subtitles from disc 3']);

  await bar.getByRole('tab', { name: /Disc 2/ }).click();
  await copyButtons.first().click();
  await copyButtons.first().click();
  await expect(bar.getByRole('tab', { name: /Disc 2/ })).toHaveText('Disc 2 · Blu-ray 3');
  await expect(editor.getByRole('tab', { name: 'Audio (6)' })).toBeVisible();

  await editor.getByRole('tab', { name: 'Discs (3)' }).click();
  await editor.locator('[data-row="1"]').getByRole('button', { name: 'Remove' }).click();
  await editor.getByRole('tab', { name: 'Audio (6)' }).click();
  await expect(bar.getByRole('tab', { name: 'No disc' })).toHaveText('No disc 4');
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  const [stored] = await storedEditions(page, FILM);
  expect(stored?.discs.map((d) => d.id)).toEqual([workId(971), workId(973)]);
  expect(stored?.audioTracks.map((t) => t.discId)).toEqual([workId(971), null, workId(973), null, null, null]);
});

test('the first disc added takes the edition medium, the second none', async ({ page, host }) => {
  await newEditionForm(page, host);
  const editor = editorOf(page);
  await editor.getByLabel('Medium').fill('Blu-ray');
  await editor.getByRole('tab', { name: 'Discs' }).click();
  await editor.getByRole('button', { name: 'Add disc' }).click();
  await editor.getByRole('button', { name: 'Add disc' }).click();
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  expect((await storedEditions(page, FILM))[0]?.discs.map((d) => d.medium)).toEqual(['Blu-ray', null]);
});

test('nine files fold, group by season and search without accents, every word needed', async ({ page, host }) => {
  await page.goto(host.url);
  await saveSeries(page);
  const file = (n: number, name: string, workIds: string[]) => ({
    id: workId(1000 + n),
    role: 'main',
    currentName: name,
    container: 'Matroska',
    hashes: [],
    locations: [{ id: workId(1100 + n), volume: 'NAS', path: `/series/wire/${name}` }],
    links: [],
    workIds,
  });
  const files = [
    ...[1, 2, 3, 4].map((e) => file(20 + e, `wire.s02e0${e}.mkv`, [episode(2, e).id])),
    file(99, 'Générique début.mkv', []),
    ...[1, 2, 3, 4].map((e) => file(10 + e, `wire.s01e0${e}.mkv`, [episode(1, e).id])),
  ];
  await call(page, 'save_edition', {
    edition: { id: editionId(9), medium: 'WEB-DL', nature: 'digital', ownership: 'owned', items: [{ id: workId(990), workId: SERIES, cutId: null }], files },
  });
  await openWork(page, host, SERIES);
  await page.getByRole('button', { name: 'Edit edition' }).click();
  const editor = editorOf(page);
  await editor.getByRole('tab', { name: 'Files (9)' }).click();
  const tab = editor.getByTestId('edition-files-tab');
  await expect(tab).toHaveAttribute('data-folded', 'true');
  const cards = tab.locator('.card:visible');
  await expect(cards).toHaveCount(9);
  await expect(tab.locator('.card-body')).toHaveCount(0);
  const group = tab.getByLabel('Season or folder');
  await expect(group.locator('option')).toHaveText(['All files (9)', 'Season 1 (4)', 'Season 2 (4)', 'Other files (1)']);
  await group.selectOption({ label: 'Season 2 (4)' });
  await expect(tab.getByTestId('files-shown')).toHaveText('4 of 9');
  await expect(cards.locator('.title')).toHaveText(['wire.s02e01.mkv', 'wire.s02e02.mkv', 'wire.s02e03.mkv', 'wire.s02e04.mkv']);
  await group.selectOption({ label: 'All files (9)' });

  const search = tab.getByPlaceholder('Search files');
  await search.fill('generique');
  await expect(cards.locator('.title')).toHaveText(['Générique début.mkv']);
  await search.fill('S1 E3');
  await expect(cards.locator('.title')).toHaveText(['wire.s01e03.mkv']);
  await search.fill('DEBUT matroska');
  await expect(cards.locator('.title')).toHaveText(['Générique début.mkv']);
  await search.fill('generique s01');
  await expect(cards).toHaveCount(0);
  await expect(tab.getByTestId('files-shown')).toHaveText('0 of 9');
  await search.press('Escape');
  await expect(search).toHaveValue('');
  await expect(cards).toHaveCount(9);
  await expect(editor).toBeVisible();
  await page.screenshot({ path: '/tmp/ee/files-dark.png', fullPage: true });

  // A card opens on its title, with its hashes, locations and sources.
  await cards.first().locator('.fold').click();
  await expect(cards.first().getByRole('heading', { name: 'Locations' })).toBeVisible();
  const values = await cards.first().locator('input').evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).value));
  expect(values).toContain('/series/wire/wire.s02e01.mkv');

  // "Add file" empties the search first and opens the new card.
  await search.fill('generique');
  await tab.getByRole('button', { name: 'Add file' }).click();
  await expect(search).toHaveValue('');
  await expect(cards).toHaveCount(10);
  await expect(cards.last().locator('.title')).toHaveText('File 10');
  await expect(cards.last().locator('.card-body')).toBeVisible();
});

test('the work picker offers eight of eleven matches, skipping the page work; Escape empties it', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Alien', year: 1979 });
  for (let i = 1; i <= 11; i++) await saveWork(page, { id: workId(300 + i), title: `Alien ${String(i).padStart(2, '0')}`, year: 1980 + i });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: '+ Add edition' }).first().click();
  const editor = editorOf(page);
  const picker = editor.getByTestId('work-picker');
  const field = picker.getByRole('searchbox', { name: 'Add a movie' });
  const log = callLog(page);

  // Typed and erased before the wait is over: nothing asked.
  await field.press('x');
  await field.press('Backspace');
  await page.waitForTimeout(500);
  expect(sent(log, 'library_ids')).toEqual([]);
  await expect(picker.getByRole('button', { name: 'Create a movie…' })).toBeVisible();

  await field.fill('alien');
  const offer = picker.getByTestId('picker-offer').getByRole('button');
  await expect(offer).toHaveCount(8);
  await expect(offer.first()).toHaveText('Alien 01 (1981)');
  await expect(offer).not.toContainText(['Alien (1979)']);
  expect(sent(log, 'library_items')[0]?.body.ids).toHaveLength(8);
  await expect(picker.getByRole('button', { name: 'Create “alien”…' })).toBeVisible();

  await field.press('Escape');
  await expect(field).toHaveValue('');
  await expect(editor).toBeVisible();
  await expect(offer).toHaveCount(0);

  await field.fill('alien 0');
  await expect(offer).toHaveCount(8);
  await field.press('Enter');
  await expect(editor.getByTestId('edition-contents').locator('.item .name')).toHaveText(['Alien (1979)', 'Alien 01 (1981)']);
  await field.fill('nothing like it');
  await expect(picker).toContainText('No movie of the library matches.');
});

test('the new-movie dialog without sources offers only to create; a blank title disables it', async ({ page, host }) => {
  await newEditionForm(page, host);
  const editor = editorOf(page);
  await editor.getByRole('searchbox', { name: 'Add a movie' }).fill('Collateral');
  await editor.getByRole('button', { name: 'Create “Collateral”…' }).click();
  const dialog = page.getByTestId('new-movie');
  await expect(dialog.getByRole('heading', { name: 'New movie' })).toBeVisible();
  await expect(dialog.getByLabel('Title')).toHaveValue('Collateral');
  await expect(dialog.getByRole('button', { name: /^Search/ })).toHaveCount(0);
  const create = dialog.getByRole('button', { name: 'Create without importing' });
  await dialog.getByLabel('Title').fill('   ');
  await expect(create).toBeDisabled();
  await dialog.getByLabel('Title').fill(' Collateral ');
  // A year that does not read is marked, and the movie is not made without one.
  await dialog.getByLabel('Year').fill('2004e');
  await expect(dialog.getByLabel('Year')).toHaveAttribute('aria-invalid', 'true');
  await expect(create).toBeDisabled();
  await dialog.getByLabel('Year').fill('2004');
  await create.click();
  await expect(dialog).toHaveCount(0);
  await expect(editor.getByTestId('edition-contents').locator('.item .name')).toHaveText(['Heat (1995)', 'Collateral (2004)']);
  await editor.getByLabel('Medium').fill('DVD');
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  expect(sqlite(host, "SELECT year, outside_collection FROM work WHERE original_title = 'Collateral'")).toEqual(['2004|0']);
  const [stored] = await storedEditions(page, FILM);
  expect(stored?.items.length).toBe(2);
});

test('a refused save marks its fields and tabs and keeps the form; a bad check digit saves with its warning', async ({ page, host }) => {
  await newEditionForm(page, host);
  const editor = editorOf(page);
  await editor.getByLabel('Label').fill('Import');
  await editor.getByRole('tab', { name: 'Purchase & storage' }).click();
  await editor.getByLabel('Purchase date').fill('2024-13');
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(editor.getByRole('alert')).toHaveText('2 fields need attention.');
  await expect(editor.getByRole('tab', { name: /Purchase & storage/ }).locator('.badge')).toHaveText('1');
  await expect(editor.getByRole('tab', { name: /General/ }).locator('.badge')).toHaveText('1');
  await expect(editor.getByLabel('Purchase date')).toHaveValue('2024-13');
  await expect(editor.getByText('Unexpected format.')).toBeVisible();
  await editor.getByRole('tab', { name: /General/ }).click();
  await expect(editor.getByLabel('Medium')).toHaveAttribute('aria-invalid', 'true');
  await expect(editor.getByLabel('Label')).toHaveValue('Import');
  expect(sqlite(host, 'SELECT count(*) FROM edition')).toEqual(['0']);
  await page.screenshot({ path: '/tmp/ee/refused.png', fullPage: true });

  await editor.getByLabel('Medium').fill('Blu-ray');
  await editor.getByLabel('EAN / UPC').fill('4006680071263');
  await editor.getByRole('tab', { name: /Purchase & storage/ }).click();
  await editor.getByLabel('Purchase date').fill('2024-12');
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(editor.getByRole('status').first()).toHaveText('Saved. Some values look unusual: General');
  await expect(editor.getByRole('button', { name: 'Back', exact: true })).toBeVisible();
  await editor.getByRole('tab', { name: /General/ }).click();
  await expect(editor.getByText('Check digit does not match.')).toBeVisible();
  expect(sqlite(host, 'SELECT ean_upc, purchase_date FROM edition')).toEqual(['4006680071263|2024-12']);
  await editor.getByRole('button', { name: 'Back', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
});

test('deleting a shared edition names its number of movies; Escape with changes asks before leaving', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await saveWork(page, { id: OTHER, title: 'Thief', year: 1981 });
  await call(page, 'save_edition', {
    edition: {
      id: editionId(11),
      label: 'Mann box',
      medium: 'Blu-ray',
      nature: 'physical',
      ownership: 'owned',
      items: [{ id: workId(1200), workId: FILM, cutId: null }, { id: workId(1201), workId: OTHER, cutId: null }],
    },
  });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit edition' }).click();
  const editor = editorOf(page);
  await editor.getByLabel('Publisher').fill('Arrow');
  await page.keyboard.press('Escape');
  const dialog = page.getByRole('dialog');
  await expect(dialog).toContainText('Discard changes?');
  await dialog.getByRole('button', { name: 'Keep editing' }).click();
  await expect(editor.getByLabel('Publisher')).toHaveValue('Arrow');

  await editor.getByRole('button', { name: 'Delete edition' }).click();
  await expect(dialog).toContainText('Delete “Mann box”?');
  await expect(dialog).toContainText('This edition holds 2 movies: it will be removed from the page of each');
  await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  expect(await storedEditions(page, FILM)).toEqual([]);
  expect(sqlite(host, `SELECT deleted_at IS NOT NULL, publisher IS NULL FROM edition WHERE id = '${editionId(11)}'`)).toEqual(['1|1']);
});

test('a failed copy of the images after a duplicate is saved shows its text and keeps the saved edition', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await call(page, 'save_edition', {
    edition: { id: editionId(12), label: 'Steelbook', medium: 'Blu-ray', nature: 'physical', ownership: 'owned', items: [{ id: workId(1300), workId: FILM, cutId: null }] },
  });
  await page.route('**/invoke/copy_edition_artworks', (route) =>
    route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ code: 'io', message: 'disk full', issues: [] }) }),
  );
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'More actions' }).click();
  await page.getByRole('menuitem', { name: 'Duplicate' }).click();
  const editor = editorOf(page);
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(editor.getByRole('alert')).toHaveText('A file could not be read or written.');
  await expect(editor.getByRole('heading', { name: 'Steelbook (copy)' })).toBeVisible();
  await expect(editor.getByRole('button', { name: 'Back', exact: true })).toBeVisible();
  expect(sqlite(host, "SELECT label FROM edition WHERE label LIKE 'Steelbook%' ORDER BY label")).toEqual(['Steelbook', 'Steelbook (copy)']);
  await editor.getByRole('button', { name: 'Back', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
});

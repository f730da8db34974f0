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

// Settings → Export and the editions' export dialog on the loopback host with the real core; the
// files written are opened on disk (zip listings, the workbook's sheets through openpyxl).
import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { excelTexts } from '../src/lib/excelLabels.generated';
import { answerNextPrompt, expect, test, type Host } from './host';
import { call, callLog, editionId, findFile, importImage, png, saveEdition, saveWork, sent, sqlite, workId } from './work-fixture';

const python = (script: string, ...args: string[]) =>
  execFileSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' }).trim();
const zipNames = (path: string) =>
  JSON.parse(python('import sys, json, zipfile; print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))', path)) as string[];
const utcToday = () => new Date().toISOString().slice(0, 10);

async function settingsSection(page: Page, id: string): Promise<void> {
  await page.getByRole('navigation', { name: /^(Main|Principal)$/ }).getByRole('button', { name: /^(Settings|Paramètres)$/ }).click();
  await page.locator(`[data-section="${id}"]`).click();
  await expect(page.locator(`[data-settings-section="${id}"]`)).toBeVisible();
}

test('in French the workbook is written with French sheet names and country names', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Heat', year: 1995 });
  await page.reload();
  await settingsSection(page, 'general');
  await page.locator('#ui-language').selectOption('fr');
  await settingsSection(page, 'export');
  const log = callLog(page);
  const workbook = join(host.home, 'classeur.xlsx');

  // The prompt comes once the page has asked for the documents folder: awaited before the next one.
  const dismissed = answerNextPrompt(page, (d) => d.dismiss());
  await page.getByRole('button', { name: 'Exporter vers Excel…' }).click();
  await dismissed;
  await expect(page.getByRole('button', { name: 'Exporter vers Excel…' })).toBeEnabled();
  // The library may reload its list for the new language meanwhile: only a write would be wrong.
  expect(log.filter((c) => c.cmd.startsWith('export'))).toEqual([]);

  page.once('dialog', (d) => {
    expect(d.defaultValue()).toBe(join(host.home, `Reelhaven ${utcToday()}.xlsx`));
    void d.accept(workbook);
  });
  await page.getByRole('button', { name: 'Exporter vers Excel…' }).click();
  const message = page.getByTestId('export-message');
  await expect(message).toContainText('Classeur créé.');
  await expect(message).toContainText(workbook);

  const options = sent(log, 'export_excel')[0]?.body.options as { language: string; titleLanguage: unknown; texts: Record<string, string>; countries: Record<string, string> };
  expect(options.language).toBe('fr');
  expect(options.texts).toEqual(excelTexts.fr);
  expect(Object.keys(options.countries)).toHaveLength(256);
  expect([options.countries.DE, options.countries.YU]).toEqual(['Allemagne', expect.stringMatching(/Yougoslavie/)]);

  const sheets = JSON.parse(python('import sys, json, openpyxl; print(json.dumps(openpyxl.load_workbook(sys.argv[1]).sheetnames))', workbook));
  expect(sheets).toEqual([excelTexts.fr.sheetMovies, excelTexts.fr.sheetEditions, excelTexts.fr.sheetVideo, excelTexts.fr.sheetAudio, excelTexts.fr.sheetSubtitles, excelTexts.fr.sheetFiles]);
  expect(sheets[0]).not.toBe(excelTexts.en.sheetMovies);
});

test('a JSON export, then imported back over a library that lost its movie, after the confirmation', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Heat', year: 1995 });
  await importImage(page, host, { work: workId(1) }, 'poster', png(40, 60, [200, 30, 30], [30, 30, 200]), 'heat.png');
  await page.reload();
  await settingsSection(page, 'export');
  const log = callLog(page);
  const archive = join(host.home, 'export.zip');
  const message = page.getByTestId('export-message');

  const dialogs: string[] = [];
  page.on('dialog', (d) => {
    dialogs.push(d.defaultValue());
    void d.accept(archive);
  });
  // A double click asks once and exports once.
  await page.getByRole('button', { name: 'Export to JSON…' }).dblclick();
  await expect(message).toHaveText(`Export created: 1 movie, 1 image. ${archive}`);
  expect(dialogs).toEqual([join(host.home, `Reelhaven export ${utcToday()}.zip`)]);
  expect(sent(log, 'export_json')).toHaveLength(1);
  expect(zipNames(archive)).toContain('library.json');

  await call(page, 'delete_work', { id: workId(1) });
  await page.getByRole('button', { name: 'Import a JSON export…' }).click();
  const question = page.getByRole('dialog').filter({ hasText: 'Import this export?' });
  await expect(question).toContainText('1 movie, 0 editions, 1 image. It will replace the current library');
  await question.getByRole('button', { name: 'Cancel' }).click();
  await expect(message).toContainText('Export created');
  expect(sent(log, 'import_json')).toHaveLength(0);

  await page.getByRole('button', { name: 'Import a JSON export…' }).click();
  await page.getByRole('dialog').filter({ hasText: 'Import this export?' }).getByRole('button', { name: 'Import' }).click();
  await expect(message).toContainText('Library imported: 1 movie.');
  await expect(message).toContainText('The previous library was kept in');
  expect(sent(log, 'reference_data').length).toBeGreaterThan(0);
  expect(sqlite(host, 'SELECT count(*) FROM work WHERE deleted_at IS NULL')).toEqual(['1']);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Library', exact: true }).click();
  await expect(page.getByTestId('library-count')).toHaveText('1 title');
});

test('an image the store lost is left out of the JSON export and of the backup, and both messages name it', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Heat', year: 1995 });
  await importImage(page, host, { work: workId(1) }, 'poster', png(40, 60, [200, 30, 30], [30, 30, 200]), 'heat.png');
  await importImage(page, host, { work: workId(1) }, 'backdrop', png(60, 40, [30, 200, 30], [200, 30, 30]), 'wide.png');
  const [lost] = sqlite(host, "SELECT sha256 || '.' || ext FROM artwork WHERE role = 'poster'");
  const name = `images/${lost.slice(0, 2)}/${lost}`;
  rmSync(join(dirname(findFile(host.home, 'catalog.db') ?? ''), name));
  await page.reload();
  const leftOut = `1 image missing or refused in the image store was left out: ${name}`;

  await settingsSection(page, 'export');
  const archive = join(host.home, 'export.zip');
  page.once('dialog', (d) => void d.accept(archive));
  await page.getByRole('button', { name: 'Export to JSON…' }).click();
  const message = page.getByTestId('export-message');
  await expect(message).toContainText('Export created: 1 movie, 1 image.');
  await expect(message).toContainText(leftOut);
  const names = zipNames(archive);
  expect(names).toHaveLength(2);
  expect(names).not.toContain(name);

  await settingsSection(page, 'backup');
  const backup = join(host.home, 'backup.zip');
  page.once('dialog', (d) => void d.accept(backup));
  await page.getByRole('button', { name: 'Create a backup…' }).click();
  await expect(page.getByTestId('backup-message')).toContainText(leftOut);
});

test('files that are no export show the text with the core’s reason, and ask nothing', async ({ page, host }) => {
  const notZip = join(host.home, 'notes.zip');
  writeFileSync(notZip, 'plain words');
  const otherZip = join(host.home, 'other.zip');
  python('import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("readme.txt", "hello")', otherZip);
  await page.goto(host.url);
  await settingsSection(page, 'export');
  const log = callLog(page);
  for (const [path, reason] of [
    [notZip, 'invalid export: not a zip archive'],
    [otherZip, 'invalid export: no library.json: not a Reelhaven export'],
  ] as const) {
    page.once('dialog', (d) => void d.accept(path));
    await page.getByRole('button', { name: 'Import a JSON export…' }).click();
    const alert = page.getByRole('alert');
    await expect(alert).toContainText('This file is not a valid Reelhaven export, or it is damaged. Nothing was changed.');
    await expect(alert.locator('.detail')).toHaveText(reason);
  }
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(log.map((c) => c.cmd)).toEqual(['inspect_export', 'inspect_export']);
});

async function editionsShown(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Mission: Impossible', year: 1996 });
  await saveWork(page, { id: workId(2), title: 'Ran', year: 1985 });
  await saveEdition(page, { id: editionId(1), work: workId(1), medium: 'Blu-ray' });
  await saveEdition(page, { id: editionId(2), work: workId(2), medium: 'DVD' });
  await importImage(page, host, { work: workId(1) }, 'poster', png(40, 60, [200, 30, 30], [30, 30, 200]), 'a.png');
  await importImage(page, host, { work: workId(2) }, 'poster', png(40, 60, [20, 130, 30], [30, 30, 200]), 'b.png');
  await importImage(page, host, { edition: editionId(2) }, 'cover_front', png(60, 60, [90, 90, 30], [30, 90, 90]), 'c.png');
  await page.reload();
  await page.getByRole('button', { name: 'Editions', exact: true }).click();
  await expect(page.locator('[data-edition]')).toHaveCount(2);
}

test('two editions go in one zip with their images, and the selection is cleared', async ({ page, host }) => {
  await editionsShown(page, host);
  await page.locator(`[data-edition="${editionId(1)}"]`).click({ modifiers: ['Control'] });
  await page.locator(`[data-edition="${editionId(2)}"]`).click({ modifiers: ['Control'] });
  await page.getByTestId('selection-bar').getByRole('button', { name: 'Export…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Export 2 editions' });
  await expect(dialog).toContainText('one archive per edition');
  await expect(dialog.getByTestId('personal-note')).toContainText('Left out: purchase');
  await dialog.getByRole('checkbox', { name: 'Include my personal data' }).check();
  await expect(dialog.getByTestId('personal-note')).toContainText('Included: purchase, location, loan');
  const log = callLog(page);

  // A cancelled save dialog leaves the dialog open and sends nothing.
  const dismissed = answerNextPrompt(page, (d) => d.dismiss());
  await dialog.getByRole('button', { name: 'Export…' }).click();
  await dismissed;
  await expect(dialog).toBeVisible();
  expect(sent(log, 'export_editions')).toHaveLength(0);

  const zip = join(host.home, 'two.zip');
  const day = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  page.once('dialog', (d) => {
    expect(d.defaultValue()).toBe(join(host.home, `Reelhaven - 2 editions - ${day}.zip`));
    void d.accept(zip);
  });
  await dialog.getByRole('button', { name: 'Export…' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'editions exported' })).toHaveText(`2 editions exported to ${zip}, with 3 images.`);
  await expect(dialog).toHaveCount(0);
  await expect(page.getByTestId('selection-bar')).toHaveCount(0);
  expect(sent(log, 'export_editions')[0]?.body).toEqual({ ids: [editionId(1), editionId(2)], path: zip, personal: true });
  expect(zipNames(zip)).toHaveLength(2);
});

test('one edition proposes its cleaned name; a failure stays in the dialog', async ({ page, host }) => {
  await editionsShown(page, host);
  await page.locator(`[data-edition="${editionId(1)}"]`).click({ modifiers: ['Control'] });
  await page.getByTestId('selection-bar').getByRole('button', { name: 'Export…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Export 1 edition' });
  await expect(dialog).not.toContainText('one archive per edition');
  page.once('dialog', (d) => {
    expect(d.defaultValue()).toBe(join(host.home, 'Mission Impossible (1996) - Blu-ray.zip'));
    // A folder that does not exist: the core cannot write there.
    void d.accept(join(host.home, 'missing', 'folder', 'one.zip'));
  });
  await dialog.getByRole('button', { name: 'Export…' }).click();
  await expect(dialog.getByRole('alert')).not.toBeEmpty();
  await expect(dialog.getByRole('button', { name: 'Export…' })).toBeEnabled();
  await expect(page.getByTestId('selection-bar')).toContainText('1 edition selected');
});

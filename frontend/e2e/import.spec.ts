// The import page on the loopback host with the real core: files are read by the core's readers,
// the covers go through "import_covers" and Undo through "restore_backup". Planning and running a
// collection or a Letterboxd import has no body in the core yet: those four commands are answered
// by the stand-ins below, in the shapes the page reads, until the core answers them.
import type { Page, Route } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Host } from './host';
import { call, callLog, editionId, saveEdition, sent, workId } from './work-fixture';

const python = (script: string, ...args: string[]) =>
  execFileSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' }).trim();

// A workbook of the given sheets (rows of cells, the first row the headers), written by openpyxl.
function workbook(path: string, sheets: Record<string, (string | number)[][]>): void {
  python(
    'import sys, json, openpyxl\nwb = openpyxl.Workbook(); wb.remove(wb.active)\n' +
      'for name, rows in json.loads(sys.argv[2]).items():\n  ws = wb.create_sheet(name)\n  [ws.append(r) for r in rows]\nwb.save(sys.argv[1])',
    path,
    JSON.stringify(sheets),
  );
}

// The workbook saved again as CSV by LibreOffice, with semicolons, in UTF-8.
function libreOfficeCsv(host: Host, rows: (string | number)[][]): string {
  const dir = join(host.home, 'office');
  mkdirSync(dir, { recursive: true });
  const source = join(dir, 'films.xlsx');
  workbook(source, { Films: rows });
  execFileSync(
    'soffice',
    [`-env:UserInstallation=file://${join(dir, 'profile')}`, '--headless', '--convert-to', 'csv:Text - txt - csv (StarCalc):59,34,76', '--outdir', dir, source],
    { stdio: 'ignore', timeout: 120_000 },
  );
  return join(dir, 'films.csv');
}

async function openImportPage(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  await page.getByRole('button', { name: 'Import a collection…' }).click();
  await expect(page.getByRole('heading', { name: 'Where does your collection come from?' })).toBeVisible();
}

async function chooseFile(page: Page, button: string, path: string): Promise<void> {
  page.once('dialog', (d) => void d.accept(path));
  await page.getByRole('button', { name: button }).click();
}

const ids = async (page: Page) => (
    await call<string[]>(page, 'library_ids', {
      query: { search: '', sort: 'title', descending: false, titleLanguage: 'en', filters: { outsideCollection: true } },
    })
  ).sort();

type Body = { path: string; settings: { columns: (string | null)[]; choices: { row: number; action: string }[] } };

// ---- stand-ins for the collection commands

interface Stand {
  previews: Body[];
  runs: number;
}

// The preview lists every row as already in the library once a run has imported it; the run makes a
// real backup first, then saves one work per row through the core, as an import would.
async function standIn(page: Page, host: Host, rows: { title: string; year: number }[]): Promise<Stand> {
  const stand: Stand = { previews: [], runs: 0 };
  const made: string[] = [];
  await page.route(/\/invoke\/import_sheet_preview$/, async (route: Route) => {
    const body = route.request().postDataJSON() as Body;
    stand.previews.push(body);
    const duplicates = made.map((id, i) => {
      const choice = body.settings.choices.find((c) => c.row === i + 2);
      return {
        row: i + 2, title: rows[i]!.title, year: rows[i]!.year, medium: 'Blu-ray', kind: 'same_work', workId: id,
        workTitle: rows[i]!.title, workYear: rows[i]!.year, action: choice?.action ?? 'add_to_existing',
      };
    });
    await route.fulfill({
      json: { rows: rows.length, newWorks: made.length ? 0 : rows.length, completedWorks: made.length, editions: rows.length, duplicates, skipped: [], problems: [] },
    });
  });
  await page.route(/\/invoke\/import_sheet_run$/, async (route: Route) => {
    stand.runs++;
    const backup = join(host.home, `before-import-${stand.runs}.zip`);
    await call(page, 'create_backup', { path: backup });
    const created: string[] = [];
    for (const [i, r] of rows.entries()) {
      const id = workId(100 + stand.runs * 10 + i);
      await call(page, 'save_work', { work: { id, kind: 'movie', originalTitle: r.title, year: r.year }, imports: [] });
      created.push(id);
    }
    made.splice(0, made.length, ...created);
    await route.fulfill({ json: { newWorks: created, completedWorks: 0, editions: rows.length, skipped: 0, backup, profiles: [] } });
  });
  return stand;
}

test('a LibreOffice CSV: guessed columns, one changed, preview, run, the same file again, then Undo', async ({ page, host }) => {
  const rows = [
    { title: 'Alien', year: 1979 },
    { title: 'Heat', year: 1995 },
    { title: 'Ran', year: 1985 },
  ];
  const csv = libreOfficeCsv(host, [['Title', 'Year', 'Format', 'Comments'], ...rows.map((r) => [r.title, r.year, 'Blu-ray', 'shelf  A'])]);
  await openImportPage(page, host);
  await call(page, 'save_work', { work: { id: workId(1), kind: 'movie', originalTitle: 'Stalker', year: 1979 }, imports: [] });
  const before = await ids(page);
  const stand = await standIn(page, host, rows);
  const log = callLog(page);

  // A cancelled dialog calls nothing.
  page.once('dialog', (d) => void d.dismiss());
  await page.getByRole('button', { name: 'Choose a file…' }).click();
  await expect(page.getByRole('button', { name: 'Choose a file…' })).toBeEnabled();
  expect(log).toEqual([]);

  await chooseFile(page, 'Choose a file…', csv);
  await expect(page.getByText(/^3 rows · CSV, semicolons, utf-8$/i)).toBeVisible();
  expect(sent(log, 'import_sheet_read')[0]?.body).toEqual({ path: csv, sheet: null, images: null });
  const field = (header: string) => page.getByRole('combobox', { name: header, exact: true });
  await expect(field('Title')).toHaveValue('title');
  await expect(field('Year')).toHaveValue('year');
  await expect(page.locator('tr[data-column="3"] .examples')).toHaveText('shelf A');
  await field('Comments').selectOption('editionNotes');

  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByText('3 new movies')).toBeVisible();
  const settings = stand.previews[0]!.settings as Record<string, unknown>;
  expect(settings).toMatchObject({ sheet: null, currency: 'USD', medium: 'Blu-ray', ownership: 'owned', titleLanguage: 'en', choices: [] });
  expect(stand.previews[0]!.settings.columns).toEqual(['title', 'year', 'medium', 'editionNotes']);
  expect((settings.countries as Record<string, string>).allemagne).toBe('DE');

  await page.getByRole('button', { name: 'Import 3 editions' }).click();
  await expect(page.getByText('Imported: 3 new movies, 3 editions.')).toBeVisible();
  await expect(page.getByText(`The library was backed up just before, in ${join(host.home, 'before-import-1.zip')}`)).toBeVisible();
  const afterFirst = await ids(page);

  // The same file again: every row is already there, and a changed action previews again.
  await page.getByRole('button', { name: 'Import another file' }).click();
  await chooseFile(page, 'Choose a file…', csv);
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByRole('heading', { name: 'Already in the library (3)' })).toBeVisible();
  await expect(page.locator('tr[data-row="3"]')).toContainText('Heat (1995) · Blu-ray');
  await expect(page.locator('tr[data-row="3"]')).toContainText('Same movie: Heat (1995)');
  await page.getByRole('combobox', { name: 'Row 3' }).selectOption('skip');
  await expect.poll(() => stand.previews.length).toBe(3);
  expect(stand.previews[2]!.settings.choices).toEqual([{ row: 3, action: 'skip' }]);
  await expect(page.getByRole('combobox', { name: 'Row 3' })).toHaveValue('skip');
  await page.getByRole('button', { name: 'Back' }).click();
  await page.getByRole('button', { name: 'Back' }).click();

  // A second run, then its Undo: the library as it was just before that run.
  await chooseFile(page, 'Choose a file…', csv);
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('button', { name: 'Import 3 editions' }).click();
  await expect(page.getByText(/^Imported:/)).toBeVisible();
  const afterRun = await ids(page);
  expect(afterRun.length).toBe(before.length + 6);
  await page.getByRole('button', { name: 'Undo the import…' }).click();
  const question = page.getByRole('dialog').filter({ hasText: 'Undo the import?' });
  await question.getByRole('button', { name: 'Cancel' }).click();
  expect(sent(log, 'restore_backup')).toEqual([]);
  await page.getByRole('button', { name: 'Undo the import…' }).click();
  await question.getByRole('button', { name: 'Undo' }).click();
  await expect(page.getByText('The import was undone.')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Where does your collection come from?' })).toBeVisible();
  expect(sent(log, 'restore_backup').map((c) => c.body)).toEqual([{ path: join(host.home, 'before-import-2.zip') }]);
  expect(await ids(page)).toEqual(afterFirst);
});

test('a two-sheet workbook: another sheet is read again and its guesses replace the choices', async ({ page, host }) => {
  const file = join(host.home, 'two.xlsx');
  workbook(file, {
    Films: [['Title', 'Year'], ['Alien', 1979]],
    Series: [['Name', 'Store', 'Price'], ['Dark', 'Shop', '12.50']],
  });
  await openImportPage(page, host);
  const log = callLog(page);
  await chooseFile(page, 'Choose a file…', file);
  const field = (header: string) => page.getByRole('combobox', { name: header, exact: true });
  await expect(field('Title')).toHaveValue('title');
  await field('Year').selectOption('');
  await expect(page.locator('tr[data-column="1"]')).toHaveClass(/left-out/);
  await page.getByRole('combobox', { name: 'Sheet' }).selectOption('Series');
  await expect(field('Store')).toHaveValue('store');
  expect(sent(log, 'import_sheet_read').map((c) => c.body.sheet)).toEqual([null, 'Series']);
  await page.getByRole('combobox', { name: 'Sheet' }).selectOption('Films');
  await expect(field('Year')).toHaveValue('year');
});

test('files the readers refuse show their text and stay on their step; a mismatched source reads the file as it is', async ({ page, host }) => {
  const notCollection = join(host.home, 'notes.xml');
  writeFileSync(notCollection, '<?xml version="1.0"?><Notes><Note>a</Note></Notes>');
  const broken = join(host.home, 'broken.xlsx');
  writeFileSync(broken, 'PK\x03\x04 not a workbook');
  await openImportPage(page, host);
  const whole = join(host.home, 'whole.zip');
  await call(page, 'export_json', { path: whole });
  const cases = [
    [notCollection, 'This XML file is not a DVD Profiler collection export. In DVD Profiler: File → Export Profile Database, in XML.'],
    [broken, 'This file cannot be read as a spreadsheet. Save it as CSV or Excel (.xlsx), with the column names on the first row.'],
    [whole, 'This file is the export of a whole library: it replaces a library, from Settings → Export. Editions alone are exported from the edition view of the library.'],
  ] as const;
  for (const [file, text] of cases) {
    await chooseFile(page, 'Choose a file…', file);
    await expect(page.getByRole('alert')).toHaveText(text);
    await expect(page.getByRole('heading', { name: 'Where does your collection come from?' })).toBeVisible();
  }

  const csv = join(host.home, 'list.csv');
  writeFileSync(csv, 'Title,Year\nAlien,1979\n');
  await page.locator('[data-source="dvdprofiler"]').click();
  await chooseFile(page, 'Choose the file…', csv);
  await expect(page.getByText('This file does not look like an export of DVD Profiler: it is read as a CSV file.')).toBeVisible();
  await expect(page.getByText(/^1 row · CSV, commas, /)).toBeVisible();
});

test('the Letterboxd guide from the diary, and a double click starts one read', async ({ page, host }) => {
  await page.goto(host.url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Diary' }).click();
  await page.getByRole('button', { name: /Letterboxd/ }).first().click();
  await page.getByRole('button', { name: 'Import from Letterboxd' }).click();
  const guide = page.locator('[data-guide="letterboxd"]');
  await expect(guide.getByRole('heading', { name: /Letterboxd/ })).toBeVisible();
  await expect(guide).toContainText('.zip');
  await expect(guide.getByRole('button', { name: 'Website ↗' })).toBeVisible();

  const csv = join(host.home, 'list.csv');
  writeFileSync(csv, 'Title,Year\nAlien,1979\n');
  const log = callLog(page);
  page.on('dialog', (d) => void d.accept(csv));
  await guide.getByRole('button', { name: 'Choose the file…' }).dblclick();
  await expect(page.getByText('1 row', { exact: false })).toBeVisible();
  expect(sent(log, 'import_sheet_read')).toHaveLength(1);
});

test('a DVD Profiler collection with 45 profiles: covers in calls of 20, 20 and 5, with Stop and Resume', async ({ page, host }) => {
  const folder = join(host.home, 'dvd');
  execFileSync('/usr/bin/python3', [join(import.meta.dirname, '../../catalog-core/tests/import/dvdprofiler_fixture.py'), 'make', folder, 'utf-8', '45', '7']);
  await openImportPage(page, host);
  const profiles = Array.from({ length: 45 }, (_, i) => ({ editionId: `0190e000-0000-7000-8000-${String(i + 1).padStart(12, '0')}`, profileId: `P${i + 1}` }));
  await page.route(/\/invoke\/import_sheet_preview$/, (route) =>
    route.fulfill({ json: { rows: 45, newWorks: 45, completedWorks: 0, editions: 45, duplicates: [], skipped: [], problems: [] } }),
  );
  await page.route(/\/invoke\/import_sheet_run$/, (route) =>
    route.fulfill({ json: { newWorks: [], completedWorks: 0, editions: 45, skipped: 0, backup: null, profiles } }),
  );
  // The real core answers the covers; the first call is held until Stop is pressed.
  let release: () => void = () => {};
  const held = new Promise<void>((done) => (release = done));
  let calls = 0;
  await page.route(/\/invoke\/import_covers$/, async (route) => {
    if (++calls === 1) await held;
    await route.continue();
  });
  const log = callLog(page);
  await page.locator('[data-source="dvdprofiler"]').click();
  await chooseFile(page, 'Choose the file…', join(folder, 'Collection.xml'));
  await expect(page.getByRole('heading', { name: 'DVD Profiler collection' })).toBeVisible();
  await expect(page.getByText(/have a cover in/)).toBeVisible();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('button', { name: 'Import 45 editions' }).click();
  await page.getByRole('button', { name: 'Import the covers of 45 editions' }).click();
  // While the covers are sent, nothing else starts.
  await expect(page.getByRole('button', { name: 'Import another file' })).toBeDisabled();
  await page.getByRole('button', { name: 'Stop' }).click();
  release();
  await expect(page.getByRole('button', { name: 'Resume' })).toBeVisible();
  await expect(page.getByText(/^20 \/ 45 · /)).toBeVisible();
  await page.getByRole('button', { name: 'Resume' }).click();
  await expect(page.getByText('All covers have been imported.')).toBeVisible();
  await expect(page.getByText(/^45 \/ 45 · 0 images added · 45 without a cover/)).toBeVisible();
  expect(sent(log, 'import_covers').map((c) => (c.body.profiles as unknown[]).length)).toEqual([20, 20, 5]);
  expect(sent(log, 'import_covers')[1]?.body.profiles).toEqual(profiles.slice(20, 40));
});

test('Settings → Import opens the page; the whole-library card has no file button and leads to the export section', async ({ page, host }) => {
  await page.goto(host.url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('[data-section="import"]').click();
  await page.locator('[data-settings-section="import"]').getByRole('button', { name: 'Import a collection…' }).click();
  await expect(page.getByRole('heading', { name: 'Import a collection' })).toBeVisible();
  await page.locator('[data-source="reelhaven"]').click();
  const guide = page.locator('[data-guide="reelhaven"]');
  await expect(guide).toContainText('It is imported from Settings → Export.');
  await expect(guide.getByRole('button', { name: 'Choose the file…' })).toHaveCount(0);
  await expect(guide.getByRole('button', { name: 'Website ↗' })).toHaveCount(0);
  await guide.getByRole('button', { name: 'Open the settings' }).click();
  await expect(page.locator('[data-settings-section="export"]')).toBeVisible();
});

// A Letterboxd account export as the site zips it.
function letterboxdZip(path: string): void {
  const uri = (n: number) => `https://boxd.it/${n}`;
  const files = {
    'diary.csv': `Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n2024-01-02,Alien,1979,${uri(1)},4.5,,,2024-01-01\n2024-02-03,Ran,1985,${uri(2)},5,,,2024-02-02\n`,
    'watched.csv': `Date,Name,Year,Letterboxd URI\n2024-01-02,Alien,1979,${uri(3)}\n2024-02-03,Ran,1985,${uri(4)}\n2024-03-04,Heat,1995,${uri(5)}\n`,
    'ratings.csv': `Date,Name,Year,Letterboxd URI,Rating\n2024-01-02,Alien,1979,${uri(3)},4.5\n`,
    'watchlist.csv': `Date,Name,Year,Letterboxd URI\n2024-05-06,Stalker,1979,${uri(6)}\n`,
    'likes/films.csv': `Date,Name,Year,Letterboxd URI\n2024-01-02,Alien,1979,${uri(3)}\n`,
  };
  python('import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], "w")\nfor n, t in json.loads(sys.argv[2]).items(): z.writestr(n, t)\nz.close()', path, JSON.stringify(files));
}

test('a Letterboxd export with the films that are missing created', async ({ page, host }) => {
  const zip = join(host.home, 'letterboxd.zip');
  letterboxdZip(zip);
  await page.goto(host.url);
  const bodies: { cmd: string; body: unknown }[] = [];
  await page.route(/\/invoke\/letterboxd_preview$/, async (route) => {
    const body = route.request().postDataJSON() as { settings: { createMissing: boolean } };
    bodies.push({ cmd: 'preview', body });
    await route.fulfill({
      json: { viewings: 2, undated: 1, ratings: 1, likes: 1, watchlist: 1, found: 0, missing: 3, missingViewings: 3, already: 0, missingFilms: ['Alien (1979)', 'Ran (1985)'] },
    });
  });
  await page.route(/\/invoke\/letterboxd_run$/, async (route) => {
    bodies.push({ cmd: 'run', body: route.request().postDataJSON() });
    const backup = join(host.home, 'before-letterboxd.zip');
    await call(page, 'create_backup', { path: backup });
    await route.fulfill({ json: { viewings: 3, ratings: 1, likes: 1, watchlist: 0, created: [workId(7), workId(8), workId(9)], backup } });
  });
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Diary' }).click();
  await page.getByRole('button', { name: /Letterboxd/ }).first().click();
  await page.getByRole('button', { name: 'Import from Letterboxd' }).click();
  await chooseFile(page, 'Choose the file…', zip);
  await expect(page.getByRole('heading', { name: 'Letterboxd export' })).toBeVisible();
  await expect(page.locator('[aria-current="step"]')).toContainText('Letterboxd');
  await expect(page.getByText('2 diary entries')).toBeVisible();
  await expect(page.getByText('3 films marked as watched')).toBeVisible();
  await page.getByRole('checkbox', { name: 'Also create the films that are not in the library' }).check();
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByRole('heading', { name: 'Not in the library (3)' })).toBeVisible();
  await expect(page.getByText('And 1 more.')).toBeVisible();
  await expect(page.getByText('They will be created outside the collection.')).toBeVisible();
  await page.getByRole('button', { name: 'Import 3 viewings' }).click();
  await expect(page.getByText('Imported: 3 viewings, 1 rating, 1 heart, 3 films created outside the collection.')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Show the diary' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Undo the import…' })).toBeVisible();
  expect(bodies.map((b) => b.body)).toEqual([
    { path: zip, settings: { createMissing: true } },
    { path: zip, settings: { createMissing: true } },
  ]);
});

test('edition packages exported by the core are read with their counts', async ({ page, host }) => {
  await openImportPage(page, host);
  await call(page, 'save_work', { work: { id: workId(1), kind: 'movie', originalTitle: 'Heat', year: 1995 }, imports: [] });
  await saveEdition(page, { id: editionId(1), work: workId(1), medium: 'Blu-ray' });
  await saveEdition(page, { id: editionId(2), work: workId(1), medium: 'DVD' });
  const zip = join(host.home, 'editions.zip');
  await call(page, 'export_editions', { ids: [editionId(1), editionId(2)], path: zip, personal: false });
  await page.route(/\/invoke\/import_sheet_preview$/, (route) =>
    route.fulfill({
      json: { rows: 2, newWorks: 0, completedWorks: 1, editions: 0, skipped: [], problems: [],
        duplicates: [{ row: 1, title: 'Heat', year: 1995, medium: 'Blu-ray', kind: 'same_edition', workId: workId(1), workTitle: 'Heat', workYear: 1995, action: 'skip' }] },
    }),
  );
  await page.locator('[data-source="editions"]').click();
  await chooseFile(page, 'Choose the file…', zip);
  await expect(page.getByRole('heading', { name: 'Editions exported from Reelhaven' })).toBeVisible();
  await expect(page.getByText('2 editions, holding 1 movie or series')).toBeVisible();
  await expect(page.getByRole('combobox', { name: 'Status of the editions' })).toHaveValue('owned');
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.locator('tr[data-row="1"]')).toContainText('Edition 1');
  await expect(page.locator('tr[data-row="1"]')).toContainText('Same copy: Heat (1995)');
  await expect(page.getByRole('button', { name: 'Nothing to import.' })).toBeDisabled();
});

// Pictures of the steps for a person to look at: RVH_SHOTS=<folder> takes them, else skipped.
test('pictures of the import steps in both themes, narrow, and with a long preview', async ({ page, host }) => {
  const folder = process.env.RVH_SHOTS;
  test.skip(!folder, 'RVH_SHOTS is not set');
  test.setTimeout(120_000);
  const rows = Array.from({ length: 60 }, (_, i) => ({ title: `Le Mépris ${i + 1}`, year: 1963 + (i % 30) }));
  const csv = libreOfficeCsv(host, [
    ['Titre', 'Année', 'Support', 'Prix', 'Remarques'],
    ...rows.map((r, i) => [r.title, r.year, i % 2 ? 'DVD' : 'Blu-ray', '12,50 €', 'étagère  B']),
  ]);
  await openImportPage(page, host);
  await standIn(page, host, rows);
  for (const theme of ['dark', 'light'] as const) {
    await call(page, 'set_theme', { theme });
    await page.reload();
    // The library is no longer empty after the first theme: the diary's way in.
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Diary' }).click();
    await page.getByRole('button', { name: /Letterboxd/ }).first().click();
    await page.getByRole('button', { name: 'Import from Letterboxd' }).click();
    await page.getByRole('button', { name: 'Other sources' }).click();
    await page.screenshot({ path: `${folder}/import-source-${theme}.png`, fullPage: true });
    await chooseFile(page, 'Choose a file…', csv);
    await expect(page.getByText(/^60 rows/)).toBeVisible();
    await page.screenshot({ path: `${folder}/import-columns-${theme}.png`, fullPage: true });
    await page.getByRole('button', { name: 'Next' }).click();
    await expect(page.getByText('60 new movies').or(page.getByText(/Already in the library/))).toBeVisible();
    await page.screenshot({ path: `${folder}/import-preview-${theme}.png`, fullPage: true });
    await page.getByRole('button', { name: 'Import 60 editions' }).click();
    await expect(page.getByText(/^Imported:/)).toBeVisible();
    await page.screenshot({ path: `${folder}/import-done-${theme}.png`, fullPage: true });
    await page.getByRole('button', { name: 'Import another file' }).click();
    await chooseFile(page, 'Choose a file…', csv);
    await page.getByRole('button', { name: 'Next' }).click();
    await expect(page.getByText('And 10 more.')).toBeVisible();
    await page.screenshot({ path: `${folder}/import-duplicates-${theme}.png`, fullPage: true });
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: 'Back' }).click();
  }
  await page.setViewportSize({ width: 640, height: 900 });
  await page.locator('[data-source="dvdprofiler"]').click();
  await page.screenshot({ path: `${folder}/import-guide-narrow.png`, fullPage: true });
  await page.getByRole('button', { name: 'Other sources' }).click();
  await chooseFile(page, 'Choose a file…', csv);
  await page.screenshot({ path: `${folder}/import-columns-narrow.png`, fullPage: true });
});

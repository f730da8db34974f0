// The import page on the loopback host with the real core: files are read by the core's readers,
// previewed and imported by its collection and Letterboxd imports, the covers go through
// "import_covers" and Undo through "restore_backup".
import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Host } from './host';
import { anyId, call, callLog, editionId, png, saveEdition, sent, sqlite, workId } from './work-fixture';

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

type Body = { path: string; settings: { columns: (string | null)[]; choices: { row: number; action: string }[] } & Record<string, unknown> };
const bodies = (log: ReturnType<typeof callLog>, cmd: string) => sent(log, cmd).map((c) => c.body as unknown as Body);

// The backup path that Done shows, read back from its line.
async function backupShown(page: Page): Promise<string> {
  const line = page.getByText(/^The library was backed up just before, in /);
  await expect(line).toBeVisible();
  return ((await line.textContent()) ?? '').replace(/^The library was backed up just before, in /, '').trim();
}

// What the library holds, as the sqlite3 program reads it: works and editions with their titles.
const content = (host: Host) => ({
  works: sqlite(host, 'SELECT original_title, year FROM work ORDER BY original_title, year, id'),
  editions: sqlite(host, 'SELECT count(*) FROM edition'),
});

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
  const settings = bodies(log, 'import_sheet_preview')[0]!.settings;
  expect(settings).toMatchObject({ sheet: null, currency: 'USD', medium: 'Blu-ray', ownership: 'owned', titleLanguage: 'en', choices: [] });
  expect(settings.columns).toEqual(['title', 'year', 'medium', 'editionNotes']);
  expect((settings.countries as Record<string, string>).allemagne).toBe('DE');

  await page.getByRole('button', { name: 'Import 3 editions' }).click();
  await expect(page.getByText('Imported: 3 new movies, 3 editions.')).toBeVisible();
  const firstBackup = await backupShown(page);
  expect(existsSync(firstBackup)).toBe(true);
  expect(sent(log, 'import_sheet_run').map((c) => c.body)).toEqual([{ path: csv, settings: bodies(log, 'import_sheet_preview')[0]!.settings }]);
  const afterFirst = await ids(page);
  expect(afterFirst.length).toBe(before.length + 3);
  // The notes column kept as written, its two spaces with it.
  expect(sqlite(host, "SELECT notes FROM edition WHERE notes <> '' ORDER BY notes")).toEqual(['shelf  A', 'shelf  A', 'shelf  A']);
  const firstContent = content(host);

  // The same file again: every row is already there, and a changed action previews again.
  await page.getByRole('button', { name: 'Import another file' }).click();
  await chooseFile(page, 'Choose a file…', csv);
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByRole('heading', { name: 'Already in the library (3)' })).toBeVisible();
  for (const [i, r] of rows.entries()) {
    const row = page.locator(`tr[data-row="${i + 2}"]`);
    await expect(row).toContainText(`${r.title} (${r.year}) · Blu-ray`);
    await expect(row).toContainText(new RegExp(`Same (movie|copy): ${r.title} \\(${r.year}\\)`));
  }
  const previews = sent(log, 'import_sheet_preview').length;
  await page.getByRole('combobox', { name: 'Row 3' }).selectOption('new_work');
  await expect.poll(() => sent(log, 'import_sheet_preview').length).toBe(previews + 1);
  expect(bodies(log, 'import_sheet_preview').at(-1)!.settings.choices).toEqual([{ row: 3, action: 'new_work' }]);
  await expect(page.getByRole('combobox', { name: 'Row 3' })).toHaveValue('new_work');
  await expect(page.getByText('1 new movie', { exact: true })).toBeVisible();
  // A second choice joins the first; a copy added to the movie already there completes it.
  await page.getByRole('combobox', { name: 'Row 2' }).selectOption('add_to_existing');
  await expect(page.getByText('1 movie already there gets an edition')).toBeVisible();
  expect(bodies(log, 'import_sheet_preview').at(-1)!.settings.choices).toEqual([
    { row: 3, action: 'new_work' },
    { row: 2, action: 'add_to_existing' },
  ]);

  // That run, then its Undo: the library as it was just before it, and the page back on Source.
  await page.getByRole('button', { name: 'Import 2 editions' }).click();
  await expect(page.getByText('Imported: 1 new movie, 2 editions.')).toBeVisible();
  const secondBackup = await backupShown(page);
  expect(secondBackup).not.toBe(firstBackup);
  const afterRun = await ids(page);
  expect(afterRun.length).toBe(afterFirst.length + 1);
  expect(content(host)).toEqual({
    works: ['Alien|1979', 'Heat|1995', 'Heat|1995', 'Ran|1985', 'Stalker|1979'],
    editions: ['5'],
  });
  await page.getByRole('button', { name: 'Undo the import…' }).click();
  const question = page.getByRole('dialog').filter({ hasText: 'Undo the import?' });
  await question.getByRole('button', { name: 'Cancel' }).click();
  expect(sent(log, 'restore_backup')).toEqual([]);
  await page.getByRole('button', { name: 'Undo the import…' }).click();
  await question.getByRole('button', { name: 'Undo' }).click();
  await expect(page.getByText('The import was undone.')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Where does your collection come from?' })).toBeVisible();
  expect(sent(log, 'restore_backup').map((c) => c.body)).toEqual([{ path: secondBackup }]);
  expect(await ids(page)).toEqual(afterFirst);
  expect(content(host)).toEqual(firstContent);
});

test('a run whose file went away shows its text, stays on Preview and leaves the library as it was', async ({ page, host }) => {
  const csv = join(host.home, 'gone.csv');
  writeFileSync(csv, 'Title,Year\nAlien,1979\nHeat,1995\n');
  await openImportPage(page, host);
  const log = callLog(page);
  await chooseFile(page, 'Choose a file…', csv);
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByText('2 new movies')).toBeVisible();
  rmSync(csv);
  await page.getByRole('button', { name: 'Import 2 editions' }).click();
  await expect(page.getByRole('alert')).toHaveText('A file could not be read or written.');
  await expect(page.locator('[aria-current="step"]')).toContainText('Preview');
  await expect(page.getByRole('button', { name: 'Import 2 editions' })).toBeEnabled();
  expect(sent(log, 'import_sheet_run')).toHaveLength(1);
  expect(await ids(page)).toEqual([]);
  expect(content(host)).toEqual({ works: [], editions: ['0'] });
  // The file is read before the backup is taken: a run that cannot read it leaves none behind.
  expect((readdirSync(host.home, { recursive: true }) as string[]).filter((f) => f.includes('before-import'))).toEqual([]);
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
  // Seed 69 makes 45 single editions without box sets; each gets a real front cover.
  const folder = join(host.home, 'dvd');
  execFileSync('/usr/bin/python3', [join(import.meta.dirname, '../../catalog-core/tests/import/dvdprofiler_fixture.py'), 'make', folder, 'utf-8', '45', '69'], {
    env: { ...process.env, RVH_NO_COVERS: '1' },
  });
  const profileIds = [...readFileSync(join(folder, 'Collection.xml'), 'utf8').matchAll(/<ID>([^<]+)<\/ID>/g)].map((m) => m[1]!);
  expect(profileIds).toHaveLength(45);
  for (const [i, id] of profileIds.entries()) writeFileSync(join(folder, 'IMAGES', `${id}f.png`), png(40, 60, [i * 5, 80, 120], [20, 20, i * 5]));
  await openImportPage(page, host);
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
  await expect(page.getByText(/^45 of 45 editions have a cover in/)).toBeVisible();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('button', { name: 'Import 45 editions' }).click();
  await expect(page.getByText(/^Imported: .*45 editions/)).toBeVisible();
  await page.getByRole('button', { name: 'Import the covers of 45 editions' }).click();
  // While the covers are sent, nothing else starts.
  await expect(page.getByRole('button', { name: 'Import another file' })).toBeDisabled();
  await page.getByRole('button', { name: 'Stop' }).click();
  release();
  await expect(page.getByRole('button', { name: 'Resume' })).toBeVisible();
  await expect(page.getByText(/^20 \/ 45 · 20 images added/)).toBeVisible();
  await page.getByRole('button', { name: 'Resume' }).click();
  await expect(page.getByText('All covers have been imported.')).toBeVisible();
  await expect(page.getByText(/^45 \/ 45 · 45 images added · 0 without a cover/)).toBeVisible();
  const covers = sent(log, 'import_covers');
  expect(covers.map((c) => (c.body.profiles as unknown[]).length)).toEqual([20, 20, 5]);
  // The profiles the run answered, sent back in order, each once.
  const sentIds = covers.flatMap((c) => (c.body.profiles as { profileId: string }[]).map((p) => p.profileId));
  expect([...sentIds].sort()).toEqual([...profileIds].sort());
  expect(covers.every((c) => c.body.dir === join(folder, 'IMAGES'))).toBe(true);
  expect(sqlite(host, "SELECT count(DISTINCT edition_id) FROM artwork WHERE role = 'cover_front'")).toEqual(['45']);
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
  const log = callLog(page);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Diary' }).click();
  await page.getByRole('button', { name: /Letterboxd/ }).first().click();
  await page.getByRole('button', { name: 'Import from Letterboxd' }).click();
  // Alien is in the library already (saved once the page is open), with a viewing on the day of its diary entry.
  await call(page, 'save_work', { work: { id: workId(1), kind: 'movie', originalTitle: 'Alien', year: 1979 }, imports: [] });
  await call(page, 'add_viewing', {
    id: workId(1),
    viewing: { id: anyId(0x7e00, 1), watchedOn: '2024-01-01', editionId: null, rating: null, notes: 'At home' },
  });
  await chooseFile(page, 'Choose the file…', zip);
  await expect(page.getByRole('heading', { name: 'Letterboxd export' })).toBeVisible();
  await expect(page.locator('[aria-current="step"]')).toContainText('Letterboxd');
  await expect(page.getByText('2 diary entries')).toBeVisible();
  await expect(page.getByText('3 films marked as watched')).toBeVisible();
  await page.getByRole('checkbox', { name: 'Also create the films that are not in the library' }).check();
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByRole('heading', { name: 'Not in the library (3)' })).toBeVisible();
  for (const film of ['Ran (1985)', 'Heat (1995)', 'Stalker (1979)']) await expect(page.getByText(film, { exact: true })).toBeVisible();
  await expect(page.getByText('They will be created outside the collection.')).toBeVisible();
  // Alien's diary entry is already in its diary; Ran's entry and Heat, only marked as watched, are new.
  await page.getByRole('button', { name: 'Import 2 viewings' }).click();
  await expect(page.getByText('Imported: 2 viewings, 1 rating, 1 heart, 1 to watch, 3 films created outside the collection.')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Show the diary' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Undo the import…' })).toBeVisible();
  expect([...sent(log, 'letterboxd_preview'), ...sent(log, 'letterboxd_run')].map((c) => c.body)).toEqual([
    { path: zip, settings: { createMissing: true } },
    { path: zip, settings: { createMissing: true } },
  ]);
  // The films created by the run, beside Alien, and their viewings as the diary holds them.
  expect(sqlite(host, 'SELECT original_title FROM work ORDER BY original_title')).toEqual(['Alien', 'Heat', 'Ran', 'Stalker']);
  expect(sqlite(host, "SELECT w.original_title, coalesce(v.watched_on, '') FROM viewing v JOIN work w ON w.id = v.work_id ORDER BY 1, 2")).toEqual([
    'Alien|2024-01-01', 'Heat|', 'Ran|2024-02-02',
  ]);
  expect(sqlite(host, 'SELECT w.original_title FROM watchlist l JOIN work w ON w.id = l.work_id')).toEqual(['Stalker']);
});

// The export's files zipped, chosen from the diary's Letterboxd import, missing films to be created,
// and the preview shown.
async function letterboxdPreview(page: Page, host: Host, zip: string, files: Record<string, string>): Promise<void> {
  python('import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], "w")\nfor n, t in json.loads(sys.argv[2]).items(): z.writestr(n, t)\nz.close()', zip, JSON.stringify(files));
  await page.goto(host.url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Diary' }).click();
  await page.getByRole('button', { name: /Letterboxd/ }).first().click();
  await page.getByRole('button', { name: 'Import from Letterboxd' }).click();
  await chooseFile(page, 'Choose the file…', zip);
  await page.getByRole('checkbox', { name: 'Also create the films that are not in the library' }).check();
  await page.getByRole('button', { name: 'Next' }).click();
}

test('a Letterboxd export whose diary names two films alike lists them before the import', async ({ page, host }) => {
  // Two films of one name and year, told apart by their links in watched.csv; the diary entry, whose
  // link is the entry's own, names only the name and year.
  const zip = join(host.home, 'haunted.zip');
  const files = {
    'diary.csv': 'Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\r\n2024-03-02,The Haunted Castle,1897,https://boxd.it/1cDpqx,3,,,2024-03-01\r\n',
    'watched.csv': 'Date,Name,Year,Letterboxd URI\n2024-03-02,The Haunted Castle,1897,https://boxd.it/6Pki\n2024-03-02,The Haunted Castle,1897,https://boxd.it/3y76\n',
  };
  await letterboxdPreview(page, host, zip, files);
  await expect(page.getByRole('heading', { name: 'Films with the same name and year (1)' })).toBeVisible();
  await expect(page.getByText('their diary entries all go to the first of them')).toBeVisible();
  await page.getByRole('button', { name: /^Import/ }).click();
  await expect(page.getByRole('button', { name: 'Show the diary' })).toBeVisible();
  // Both films are created, and the diary entry is kept, with the first of them.
  expect(sqlite(host, "SELECT count(*) FROM work WHERE original_title = 'The Haunted Castle'")).toEqual(['2']);
  expect(sqlite(host, "SELECT coalesce(watched_on, '') FROM viewing ORDER BY 1")).toEqual(['2024-03-01']);
});

test('a Letterboxd review without a watched date lands on the undated viewing, and one no viewing takes is counted', async ({ page, host }) => {
  const zip = join(host.home, 'reviews.zip');
  const files = {
    'diary.csv': 'Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\r\n',
    'watched.csv': 'Date,Name,Year,Letterboxd URI\n2024-03-02,Stalker,1979,https://boxd.it/2aX0\n',
    'reviews.csv':
      'Date,Name,Year,Letterboxd URI,Rating,Rewatch,Review,Tags,Watched Date\r\n' +
      '2024-03-02,Stalker,1979,https://boxd.it/r1,4.5,,The zone,,\r\n' +
      '2024-03-03,Stalker,1979,https://boxd.it/r2,,,A day the diary lacks,,2024-03-03\r\n',
  };
  await letterboxdPreview(page, host, zip, files);
  const unplaced = '1 review matches no viewing of its film (a watched date its diary lacks, or no film named), left out';
  await expect(page.getByText(unplaced)).toBeVisible();
  await expect(page.getByText('1 viewing without a date added')).toBeVisible();
  await page.getByRole('button', { name: /^Import/ }).click();
  await expect(page.getByRole('button', { name: 'Show the diary' })).toBeVisible();
  await expect(page.getByText(unplaced)).toBeVisible();
  expect(sqlite(host, "SELECT coalesce(watched_on, '-') || '|' || rating || '|' || notes FROM viewing")).toEqual(['-|9|The zone']);
});

test('edition packages exported by the core are read with their counts', async ({ page, host }) => {
  await openImportPage(page, host);
  await call(page, 'save_work', { work: { id: workId(1), kind: 'movie', originalTitle: 'Heat', year: 1995 }, imports: [] });
  await saveEdition(page, { id: editionId(1), work: workId(1), medium: 'Blu-ray' });
  await saveEdition(page, { id: editionId(2), work: workId(1), medium: 'DVD' });
  const zip = join(host.home, 'editions.zip');
  await call(page, 'export_editions', { ids: [editionId(1), editionId(2)], path: zip, personal: false });
  await page.locator('[data-source="editions"]').click();
  await chooseFile(page, 'Choose the file…', zip);
  await expect(page.getByRole('heading', { name: 'Editions exported from Reelhaven' })).toBeVisible();
  await expect(page.getByText('2 editions, holding 1 movie or series')).toBeVisible();
  await expect(page.getByRole('combobox', { name: 'Status of the editions' })).toHaveValue('owned');
  await page.getByRole('button', { name: 'Next' }).click();
  // Into the library they came from: both copies are already there, and nothing is imported.
  await expect(page.getByRole('heading', { name: 'Already in the library (2)' })).toBeVisible();
  for (const row of [1, 2]) {
    await expect(page.locator(`tr[data-row="${row}"]`)).toContainText(`Edition ${row}`);
    await expect(page.locator(`tr[data-row="${row}"]`)).toContainText('Same copy: Heat (1995)');
  }
  await expect(page.getByRole('button', { name: 'Nothing to import.' })).toBeDisabled();
  // A copy imported anyway as a new movie makes a second Heat with its edition.
  await page.getByRole('combobox', { name: 'Edition 2' }).selectOption('new_work');
  await page.getByRole('button', { name: 'Import 1 edition' }).click();
  await expect(page.getByText(/^Imported: 1 new movie/)).toBeVisible();
  expect(sqlite(host, "SELECT w.original_title, e.medium FROM edition e JOIN edition_item i ON i.edition_id = e.id JOIN work w ON w.id = i.work_id ORDER BY w.id, e.medium")).toEqual([
    'Heat|Blu-ray', 'Heat|DVD', 'Heat|DVD',
  ]);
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
  const empty = join(host.home, 'empty-library.zip');
  await call(page, 'create_backup', { path: empty });
  for (const theme of ['dark', 'light'] as const) {
    // Each theme starts from the empty library again.
    await call(page, 'restore_backup', { path: empty });
    await call(page, 'set_theme', { theme });
    await page.reload();
    await page.getByRole('button', { name: 'Import a collection…' }).click();
    await page.screenshot({ path: `${folder}/import-source-${theme}.png`, fullPage: true });
    await chooseFile(page, 'Choose a file…', csv);
    await expect(page.getByText(/^60 rows/)).toBeVisible();
    await page.screenshot({ path: `${folder}/import-columns-${theme}.png`, fullPage: true });
    await page.getByRole('button', { name: 'Next' }).click();
    await expect(page.getByText('60 new movies')).toBeVisible();
    await page.screenshot({ path: `${folder}/import-preview-${theme}.png`, fullPage: true });
    await page.getByRole('button', { name: 'Import 60 editions' }).click();
    await expect(page.getByText(/^Imported:/)).toBeVisible();
    await page.screenshot({ path: `${folder}/import-done-${theme}.png`, fullPage: true });
    await page.getByRole('button', { name: 'Import another file' }).click();
    await chooseFile(page, 'Choose a file…', csv);
    await page.getByRole('button', { name: 'Next' }).click();
    await expect(page.getByText('And 10 more.')).toBeVisible();
    await page.screenshot({ path: `${folder}/import-duplicates-${theme}.png`, fullPage: true });
    await page.getByText('And 10 more.').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${folder}/import-duplicates-end-${theme}.png` });
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: 'Back' }).click();
  }
  await page.setViewportSize({ width: 640, height: 900 });
  await page.locator('[data-source="dvdprofiler"]').click();
  await page.screenshot({ path: `${folder}/import-guide-narrow.png`, fullPage: true });
  await page.getByRole('button', { name: 'Other sources' }).click();
  await chooseFile(page, 'Choose a file…', csv);
  await expect(page.getByText(/^60 rows/)).toBeVisible();
  await page.screenshot({ path: `${folder}/import-columns-narrow.png`, fullPage: true });
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByText('And 10 more.')).toBeVisible();
  await page.screenshot({ path: `${folder}/import-duplicates-narrow.png` });
  await page.getByRole('combobox', { name: 'Row 2', exact: true }).selectOption('new_work');
  await page.getByRole('button', { name: 'Import 1 edition' }).click();
  await expect(page.getByText(/^Imported:/)).toBeVisible();
  await page.screenshot({ path: `${folder}/import-done-narrow.png` });
});

test('in a synced library the Undo is refused before anything changes, and the library keeps syncing', async ({ page, host }) => {
  const place = join(host.home, 'place');
  await page.goto(host.url);
  await call(page, 'sync_create', { place: { kind: 'folder', path: place } });
  const csv = join(host.home, 'one.csv');
  writeFileSync(csv, 'Title,Year\nAlien,1979\n');
  await openImportPage(page, host);
  const log = callLog(page);
  await chooseFile(page, 'Choose a file…', csv);
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByText('1 new movie')).toBeVisible();
  await page.getByRole('button', { name: 'Import 1 edition' }).click();
  await backupShown(page);
  expect((await call<{ error: string | null }>(page, 'sync_now', {})).error).toBeNull();

  await page.getByRole('button', { name: 'Undo the import…' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'This library syncs with other computers' })).toBeVisible();
  await expect(page.getByRole('dialog').filter({ hasText: 'Undo the import?' })).toHaveCount(0);
  expect(sent(log, 'restore_backup')).toEqual([]);
  expect(content(host).works).toEqual(['Alien|1979']);
  // Nothing was replaced: the next sync goes on as before.
  expect((await call<{ error: string | null }>(page, 'sync_now', {})).error).toBeNull();
});

test('a DVD Profiler IMAGES folder that does not exist is refused by its name; an overview’s tags become text', async ({ page, host }) => {
  const folder = join(host.home, 'dvd');
  execFileSync('/usr/bin/python3', [join(import.meta.dirname, '../../catalog-core/tests/import/dvdprofiler_fixture.py'), 'make', folder, 'utf-8', '3', '69'], {
    env: { ...process.env, RVH_NO_COVERS: '1' },
  });
  const xml = join(folder, 'Collection.xml');
  // The first profile's overview as DVD Profiler writes markup: escaped HTML.
  const text = readFileSync(xml, 'utf8');
  const first = text.indexOf('<DVD>') + '<DVD>'.length;
  writeFileSync(xml, `${text.slice(0, first)}<Overview>From (&lt;i&gt;Life&lt;/i&gt; Magazine)&lt;br&gt;and &lt;b&gt;more&lt;/b&gt;</Overview>${text.slice(first)}`);
  await openImportPage(page, host);
  await page.locator('[data-source="dvdprofiler"]').click();
  await chooseFile(page, 'Choose the file…', xml);
  await expect(page.getByRole('heading', { name: 'DVD Profiler collection' })).toBeVisible();
  const missing = join(host.home, 'nowhere', 'IMAGES');
  await chooseFile(page, 'Choose the IMAGES folder…', missing);
  await expect(page.getByRole('alert')).toHaveText(
    `The folder “${missing}” could not be opened as the IMAGES folder: it is missing, or not a folder that can be read.`,
  );
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('button', { name: /^Import 3 editions?$/ }).click();
  await expect(page.getByText(/^Imported: /)).toBeVisible();
  const overviews = sqlite(host, "SELECT overview FROM work WHERE overview LIKE '%Magazine%'");
  expect(overviews).toEqual(['From (Life Magazine)', 'and more']);
});

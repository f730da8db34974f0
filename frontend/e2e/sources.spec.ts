// The metadata sources in the page on the loopback host: the import dialog from the work editor and the
// matching of a selection, against the fixture source package installed with extension_install and
// its key kept in the worker's own keyring. Every command is the real core's: the test only holds
// some back to look at the page meanwhile, and takes the key away to make the source fail. The
// pictures' previews, which the browser would fetch from the fixture's reserved host, are answered
// from the fixture's own files.
import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import type { Host } from './host';
import { expect, test } from './keyring';
import { fixtureHostEnv, fixturePackage, installFixture, OTHER, otherPackage, pictures, setData, SOURCE } from './source-fixture';
import { call, callLog, openWork, saveWork, sent, sqlite, workId } from './work-fixture';

const shots = process.env.RVH_SHOTS ?? '/tmp/e2e-spage/shots';
const overviewA =
  'On an island off Brittany, a retired sailor keeps the lighthouse running after the automation fails, until a storm brings a stranger to his door.';

test.skip(!existsSync(fixturePackage), `${fixturePackage} is not built`);
test.use({ hostEnv: fixtureHostEnv });

type Json = Record<string, unknown>;

// The first request of a command waits until released, then goes on (to the core, or to an earlier route).
function holdFirst(page: Page, cmd: string): Promise<() => void> {
  let release: () => void = () => {};
  const gate = new Promise<void>((r) => (release = r));
  let first = true;
  return page
    .route(`**/invoke/${cmd}`, async (route) => {
      if (first) {
        first = false;
        await gate;
      }
      await route.fallback();
    })
    .then(() => release);
}

// The stored originals named by the digest under the home folder (not their thumbnails), with what sha256sum reads in each.
function storedFiles(dir: string, digest: string): string[][] {
  const out: string[][] = [];
  for (const entry of readdirSync(dir)) {
    const path = join(dir, entry);
    if (statSync(path).isDirectory()) out.push(...storedFiles(path, digest));
    else if (new RegExp(`^${digest}\\.[a-z]+$`).test(entry)) out.push([entry, execFileSync('sha256sum', [path]).toString().split(' ')[0] as string]);
  }
  return out;
}
const sha256sum = (name: string) => execFileSync('sha256sum', [join(pictures, name)]).toString().split(' ')[0] as string;

const FILM = workId(1);

async function editFilm(page: Page, host: Host): Promise<void> {
  await saveWork(page, {
    id: FILM,
    title: 'Le Gardien du phare',
    year: 1998,
    extra: { certification: '16', certificationCountry: 'FR', notes: 'Seen at the Rex', runtimeMin: 110 },
  });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
}

const dialog = (page: Page) => page.getByTestId('source-import');

test('the key saved in the settings, the editor menu, a review with unticked fields, the save with its snapshot and chosen images', async ({
  page,
  host,
}) => {
  await installFixture(page, host, { key: false, other: true });
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Extensions', exact: true }).click();
  const card = page.getByTestId('extensions-section').getByRole('article', { name: 'Fixture films' });
  await card.getByLabel('API key').fill('bad');
  await card.getByRole('button', { name: 'Check and save' }).click();
  await expect(page.getByTestId('extensions-error')).toHaveText('the fixture does not accept this key');
  await card.getByLabel('API key').fill('good');
  await card.getByRole('button', { name: 'Check and save' }).click();
  await expect(card.getByText('● Saved')).toBeVisible();

  await editFilm(page, host);
  const log = callLog(page);
  await page.getByRole('button', { name: 'Import from…' }).click();
  await expect(page.getByRole('menuitem', { name: 'OtherDB' })).toBeDisabled();
  await page.getByRole('menuitem', { name: 'Fixture' }).click();

  await expect(dialog(page).getByRole('heading', { name: 'Import from Fixture' })).toBeVisible();
  await dialog(page).getByRole('button', { name: /The Lighthouse Keeper \(1998\)/ }).click();
  await expect(dialog(page).getByRole('heading', { name: 'Changes from Fixture for “Le Gardien du phare”' })).toBeVisible();
  await expect(dialog(page).locator('tr[data-field="runtimeMin"]')).toContainText('Different from your value');
  await expect(dialog(page).locator('tr[data-field="certification"]')).toContainText('Different from your value');
  await expect(dialog(page).locator('tr[data-field="certification"]')).toContainText('16 (France)');
  await expect(dialog(page).getByRole('button', { name: 'Data from the fixture source' })).toBeVisible();

  await dialog(page).getByLabel('Use Fixture: Age rating').uncheck();
  await dialog(page).getByLabel('Use Fixture: Studios').uncheck();
  // After "None": the record's own (English) poster starts as number 1; taken off, the French one
  // becomes 1 and the English one comes back as 2.
  const posters = dialog(page).getByRole('group', { name: 'Posters' });
  await expect(posters.getByRole('button')).toHaveText(['None', '1 Main', 'French'], { useInnerText: true });
  await posters.getByRole('button').nth(1).click();
  await posters.getByRole('button').nth(2).click();
  await posters.getByRole('button').nth(1).click();
  await expect(posters.locator('.rank')).toHaveText(['2', '1']);
  await dialog(page).getByRole('button', { name: 'Fill in the form' }).click();
  await expect(dialog(page)).toHaveCount(0);

  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  expect(sqlite(host, `SELECT original_title, runtime_min, overview, certification, certification_country, notes FROM work WHERE id = '${FILM}'`)).toEqual([
    `Le Gardien du phare|112|${overviewA}|16|FR|Seen at the Rex`,
  ]);
  expect(sqlite(host, `SELECT provider, json_extract(payload, '$.id'), json_extract(payload, '$.runtimeMin') FROM import_snapshot WHERE work_id = '${FILM}'`)).toEqual([
    `${SOURCE}|fx-a|112`,
  ]);
  const saveBody = sent(log, 'save_work').at(-1)!.body as { work: Json; imports: Json[] };
  expect(saveBody.work.studios).toEqual([]);
  expect(sent(log, 'source_import_image').map((c) => [c.body.reference, c.body.role, c.body.main, c.body.workId])).toEqual([
    ['/fx-a-poster-fr.png', 'poster', true, FILM],
    ['/fx-a-poster.jpg', 'poster', false, FILM],
    ['/fx-a-backdrop.jpg', 'backdrop', true, FILM],
  ]);
  // The artworks in the chosen order (the main backdrop is the first one, posters alone have a primary),
  // each row naming a stored original whose bytes sha256sum reads as its digest.
  const rows = sqlite(host, `SELECT role, is_primary, original_name, width, sha256 FROM artwork WHERE work_id = '${FILM}' AND deleted_at IS NULL ORDER BY role DESC, position`);
  expect(rows.map((r) => r.split('|').slice(0, 4).join('|'))).toEqual([
    'poster|1|fx-a-poster-fr.png|700',
    'poster|0|fx-a-poster.jpg|700',
    'backdrop|0|fx-a-backdrop.jpg|1000',
  ]);
  for (const digest of rows.map((r) => r.split('|')[4] as string)) {
    expect(storedFiles(host.home, digest).map(([, read]) => read)).toEqual([digest]);
  }

  // The source changes its overview while the user rewrites it: the next review says both sides changed.
  const { work } = await call<{ work: Json }>(page, 'work_details', { id: FILM });
  await call(page, 'save_work', { work: { ...work, overview: 'My own summary.' }, imports: [] });
  await setData(page, 'later');
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
  await page.getByRole('button', { name: 'Import from…' }).click();
  await page.getByRole('menuitem', { name: 'Fixture' }).click();
  // The work now knows its entry there: the refresh skips the search.
  await dialog(page).getByRole('button', { name: 'Refresh from Fixture (#fx-a)' }).click();
  await expect(dialog(page).locator('tr[data-field="overview"]')).toContainText('Changed on both sides');
  await expect(dialog(page).locator('tr[data-field="runtimeMin"]')).toHaveCount(0);
});

test('a profile shows what became of its other sources; a failing source keeps the form as it was', async ({ page, host }) => {
  await installFixture(page, host, { other: true });
  // A third source, installed and turned off.
  await call(page, 'extension_install', { path: otherPackage(join(host.home, 'offdb'), 'offdb', 'OffDB') });
  await call(page, 'set_extension_enabled', { id: 'offdb', enabled: false });
  const config = (await call<{ import: Json }>(page, 'get_library_config', {})).import;
  const sources = [SOURCE, OTHER, 'offdb'];
  await call(page, 'set_import_config', {
    import: { ...config, profiles: [{ id: '0190f000-0000-7000-8000-000000000001', name: 'Films', kind: 'both', sources, firsts: [] }] },
  });
  await editFilm(page, host);
  await page.getByRole('button', { name: 'Import from…' }).click();
  await page.getByRole('menuitem', { name: 'Films — Fixture › OtherDB' }).click();
  await expect(dialog(page).getByRole('heading', { name: 'Import with the profile “Films”' })).toBeVisible();
  await dialog(page).getByRole('button', { name: /The Lighthouse Keeper \(1998\)/ }).click();
  const outcomes = dialog(page).getByRole('list', { name: 'Sources of the profile' });
  await expect(outcomes.getByRole('listitem')).toHaveText([
    'Fixture: used',
    'OtherDB: It needs its key first (Settings → Extensions).',
    'offdb: turned off or not installed',
  ]);
  await dialog(page).getByRole('button', { name: 'Back to results' }).click();

  // The source loses its key before the next fetch: its own words show, the results and the query stay.
  await call(page, 'extension_secret_remove', { id: SOURCE, key: 'key' });
  await dialog(page).getByRole('button', { name: /The Lighthouse Keeper \(1998\)/ }).click();
  await expect(dialog(page).getByRole('alert')).toHaveText('Fixture needs its key first (Settings → Extensions).');
  await expect(dialog(page)).toHaveAttribute('data-mode', 'search');
  await expect(dialog(page).getByRole('searchbox')).toHaveValue('Le Gardien du phare');
  await dialog(page).getByRole('button', { name: 'Cancel' }).click();
  await expect(page.getByLabel('Runtime (min)')).toHaveValue('110');
});

test('a series link in a movie entry is refused without a fetch', async ({ page, host }) => {
  await installFixture(page, host);
  await editFilm(page, host);
  const log = callLog(page);
  await page.getByRole('button', { name: 'Import from Fixture…' }).click();
  await dialog(page).getByRole('searchbox').fill('https://www.fixture.test/series/fx-s');
  await dialog(page).getByRole('button', { name: 'Search', exact: true }).click();
  await expect(dialog(page).getByRole('alert')).toHaveText('This link is to a series, and this entry is a movie.');
  expect(sent(log, 'source_merge')).toEqual([]);
});

test('a new work may change kind: Series searches again as a series; a typed id offers its entry once searched', async ({ page, host }) => {
  await installFixture(page, host);
  const log = callLog(page);
  await page.getByRole('button', { name: '+ Add movie' }).click();
  await page.getByLabel('Original title').fill('Harbour Lights');
  // One source and no profile: a button, not a menu.
  await page.getByRole('button', { name: 'Import from Fixture…' }).click();
  await expect(dialog(page).getByText('No movie found.')).toBeVisible();
  await dialog(page).getByRole('radio', { name: 'Series' }).check();
  await expect(dialog(page).getByRole('button', { name: /Harbour Lights \(2015\)/ })).toBeVisible();
  expect(sent(log, 'source_search').map((c) => [c.body.query, c.body.kind])).toEqual([
    ['Harbour Lights', 'movie'],
    ['Harbour Lights', 'series'],
  ]);
  await dialog(page).getByRole('searchbox').fill(' fx-s ');
  await expect(dialog(page).getByRole('button', { name: /Open Fixture entry/ })).toHaveCount(0);
  await dialog(page).getByRole('button', { name: 'Search', exact: true }).click();
  await dialog(page).getByRole('button', { name: 'Open Fixture entry #fx-s' }).click();
  await expect(dialog(page)).toHaveAttribute('data-mode', 'review');
  expect(sent(log, 'source_merge').map((c) => [c.body.id, c.body.kind])).toEqual([['fx-s', 'series']]);
});

test('the new-movie dialog creates a movie from a hit, with its snapshot and its poster', async ({ page, host }) => {
  await installFixture(page, host);
  // Originals kept as they came: the stored poster is the source's own bytes.
  await call(page, 'set_keep_original_images', { keep: true });
  const log = callLog(page);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Watchlist', exact: true }).click();
  await page.getByRole('button', { name: '+ Add' }).click();
  await page.getByTestId('find-work').getByRole('searchbox', { name: 'Add a movie' }).fill('Gardien');
  await page.getByTestId('find-work').getByRole('button', { name: 'Create “Gardien”…' }).click();
  const created = page.getByTestId('new-movie');
  await created.getByRole('button', { name: 'Search Fixture' }).click();
  await created.getByRole('button', { name: /The Lighthouse Keeper \(1998\)/ }).click();
  await expect(page.getByTestId('watchlist-count')).toHaveText('1 to watch');
  expect(sqlite(host, "SELECT w.overview, w.outside_collection, s.provider FROM work w JOIN import_snapshot s ON s.work_id = w.id WHERE w.original_title = 'Le Gardien du phare'")).toEqual([
    `${overviewA}|1|${SOURCE}`,
  ]);
  expect(sent(log, 'source_import_image').map((c) => [c.body.reference, c.body.role, c.body.main])).toEqual([['/fx-a-poster.jpg', 'poster', true]]);
  const digest = sha256sum('fx-a-poster.jpg');
  expect(sqlite(host, "SELECT a.sha256 FROM artwork a JOIN work w ON w.id = a.work_id WHERE w.original_title = 'Le Gardien du phare'")).toEqual([digest]);
  expect(storedFiles(host.home, digest)).toEqual([[`${digest}.jpg`, digest]]);
});

// Five works: a sure match, one to choose, a movie known only as a series, one not found, one whose source fails.
const matchWorks: { id: string; title: string; year: number | null }[] = [
  { id: workId(11), title: 'The Lighthouse Keeper', year: 1998 },
  { id: workId(12), title: 'Lighthouse', year: null },
  { id: workId(13), title: 'Harbour Lights', year: 2015 },
  { id: workId(14), title: 'Nothing At All', year: 2010 },
  { id: workId(15), title: 'The Lighthouse', year: 2019 },
];

async function selectAll(page: Page, host: Host): Promise<void> {
  await installFixture(page, host);
  for (const w of matchWorks) await saveWork(page, { id: w.id, title: w.title, extra: { year: w.year } });
  await page.goto(host.url);
}

async function startMatching(page: Page): Promise<void> {
  for (const w of matchWorks) await page.locator(`[data-work="${w.id}"]`).click({ modifiers: ['Control'] });
  await page.getByTestId('selection-bar').getByRole('button', { name: 'Match with a source' }).click();
  await page.getByTestId('source-matcher').getByRole('button', { name: 'Match 5 movies with Fixture' }).click();
}

test('matching a selection: sure matches, a series fallback, choices, the not found and a failing source', async ({ page, host }) => {
  await selectAll(page, host);
  // The last work's search reaches the source after it lost its key.
  await page.route('**/invoke/source_search', async (route) => {
    const body = JSON.parse(route.request().postData() || '{}') as Json;
    if (body.query === 'The Lighthouse') await call(page, 'extension_secret_remove', { id: SOURCE, key: 'key' });
    await route.fallback();
  });
  const release = await holdFirst(page, 'source_search');
  const log = callLog(page);
  await startMatching(page);
  const matcher = page.getByTestId('source-matcher');
  // While the first search waits, the left panel shows the job.
  await expect(page.getByTestId('match-panel')).toContainText('Fixture matching');
  await expect(matcher).toContainText('You can leave this page');
  // The job outlives the page; meanwhile the library's folder and its cleanup refuse.
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('button', { name: 'Location', exact: true }).click();
  await expect(page.getByText('Wait for the matching with a source to end.')).toBeVisible();
  await page.getByRole('button', { name: 'Clean up', exact: true }).click();
  await page.getByRole('button', { name: 'Analyse', exact: true }).click();
  await expect(page.getByText('A matching with a source is under way: wait for it to end.')).toBeVisible();
  await page.getByTestId('match-panel').getByRole('button', { name: 'Show' }).click();
  await expect(matcher).toContainText('You can leave this page');
  release();
  await expect(matcher).toContainText('All movies have been searched.');
  await expect(page.getByTestId('match-counters')).toHaveText('2 matched, 1 series among them · 1 to choose · 1 not found');
  await expect(matcher.getByRole('heading', { name: 'Not found on Fixture (1)' })).toBeVisible();
  await expect(matcher.getByRole('heading', { name: 'Errors (1)' })).toBeVisible();
  await expect(matcher).toContainText('the fixture needs its key');
  await call(page, 'extension_secret_set', { id: SOURCE, key: 'key', value: 'good' });

  // A choice: the work is read again just before the merge, so notes written meanwhile survive.
  const lighthouse = workId(12);
  await call(page, 'save_work', { work: { ...(await call<{ work: Json }>(page, 'work_details', { id: lighthouse })).work, notes: 'added meanwhile' }, imports: [] });
  await matcher.locator(`[data-work="${lighthouse}"]`).getByRole('button', { name: /^The Lighthouse 2019/ }).click();
  await expect(matcher.getByRole('heading', { name: /To choose/ })).toHaveCount(0);
  await expect(page.getByTestId('match-counters')).toHaveText('3 matched, 1 series among them · 0 to choose · 1 not found');
  expect(sqlite(host, `SELECT notes, json_extract(payload, '$.id') FROM work JOIN import_snapshot ON work_id = work.id WHERE work.id = '${lighthouse}'`)).toEqual([
    'added meanwhile|fx-b',
  ]);
  // The sure match takes the source's side where the work was empty and keeps the user's title where
  // the source differs; the series fallback is saved with the series' link.
  expect(sqlite(host, `SELECT original_title, year, runtime_min FROM work WHERE id = '${workId(11)}'`)).toEqual(['The Lighthouse Keeper|1998|112']);
  expect(sqlite(host, `SELECT provider, value FROM external_id WHERE work_id = '${workId(13)}' AND provider LIKE 'fixture%'`)).toEqual(['fixture_tv|fx-s']);
  expect(sent(log, 'source_merge').map((c) => [c.body.id, c.body.kind])).toEqual([
    ['fx-a', 'movie'],
    ['fx-s', 'series'],
    ['fx-b', 'movie'],
  ]);
  // Nothing saved for the failing work.
  expect(sqlite(host, `SELECT count(*) FROM import_snapshot WHERE work_id = '${workId(15)}'`)).toEqual(['0']);
  expect(sqlite(host, `SELECT count(*) FROM artwork WHERE work_id = '${workId(15)}'`)).toEqual(['0']);
});

test('stop and resume: the next work is the one after the last searched', async ({ page, host }) => {
  await selectAll(page, host);
  const release = await holdFirst(page, 'source_search');
  const log = callLog(page);
  await startMatching(page);
  const matcher = page.getByTestId('source-matcher');
  await matcher.getByRole('button', { name: 'Stop' }).click();
  await expect(matcher).toContainText('Stopping after this movie…');
  release();
  await expect(matcher.getByRole('button', { name: 'Resume' })).toBeVisible();
  await expect(page.getByTestId('match-panel')).toContainText('Stopped');
  await expect(matcher).toContainText('1 / 5');
  await matcher.getByRole('button', { name: 'Resume' }).click();
  await expect(matcher).toContainText('All movies have been searched.');
  const queries = sent(log, 'source_search').map((c) => c.body.query);
  expect(queries.filter((q) => q === 'The Lighthouse Keeper')).toHaveLength(1);
  expect(queries[1]).toBe('Lighthouse');
  await expect(page.getByTestId('match-counters')).toHaveText('3 matched, 1 series among them · 1 to choose · 1 not found');
});

for (const [theme, width] of [['dark', 1280], ['light', 1280], ['dark', 640]] as const) {
  const tag = width < 800 ? `${theme}-narrow` : theme;
  test(`pictures of the review and the matcher, ${tag}`, async ({ page, host }) => {
    await page.setViewportSize({ width, height: 800 });
    await installFixture(page, host);
    await call(page, 'set_theme', { theme });
    await editFilm(page, host);
    await page.getByRole('button', { name: 'Import from Fixture…' }).click();
    await dialog(page).getByRole('button', { name: /The Lighthouse Keeper \(1998\)/ }).click();
    await expect(dialog(page).locator('tr[data-field="runtimeMin"]')).toBeVisible();
    await expect(dialog(page).locator('.strip img').first()).toHaveJSProperty('complete', true);
    await page.screenshot({ path: `${shots}/review-${tag}.png` });
    await dialog(page).getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Cancel', exact: true }).click();

    for (const w of matchWorks) await saveWork(page, { id: w.id, title: w.title, extra: { year: w.year } });
    // The library's cards are picked in a wide window; the matcher is then shown at the width of the picture.
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(host.url);
    await startMatching(page);
    await expect(page.getByTestId('source-matcher')).toContainText('All movies have been searched.');
    await page.setViewportSize({ width, height: 800 });
    await page.screenshot({ path: `${shots}/matcher-${tag}.png`, fullPage: true });
  });
}

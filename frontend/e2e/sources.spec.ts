// The metadata sources in the page on the loopback host: the import dialog from the work editor and the
// matching of a selection. save_work, work_details, the library and the database are the real core's.
//
// STAND-INS: the five source commands are answered here by stubs, each behind its own switch below,
// until the core answers them with the fixture source package installed. Turning a switch off sends
// that command to the core again.
import type { Page, Route } from '@playwright/test';
import { expect, test, type Host } from './host';
import { call, callLog, openWork, saveWork, sent, sqlite, workId } from './work-fixture';

const stubbed = {
  sources_list: true,
  source_search: true,
  source_merge: true,
  source_import_image: true,
  profile_merge: true,
};

const shots = process.env.RVH_SHOTS ?? '/tmp/e2e-spage/shots';

const FILMDB = {
  id: 'filmdb',
  name: 'FilmDB',
  searchHint: 'Title, FilmDB link or id',
  idPattern: '^\\d+$',
  linkPattern: 'filmdb\\.example/movie/(\\d+)',
  seriesLinkPattern: 'filmdb\\.example/tv/(\\d+)',
  movieProvider: 'filmdb',
  seriesProvider: 'filmdb_tv',
  attribution: 'Data from FilmDB',
  attributionLink: 'https://filmdb.example/about',
  logo: null,
  ready: true,
  needs: null,
};
const OTHERDB = { ...FILMDB, id: 'otherdb', name: 'OtherDB', attribution: 'Data from OtherDB', ready: false, needs: 'setting' };

interface Hit {
  id: string;
  title: string;
  originalTitle: string | null;
  overview: string | null;
  poster: string | null;
  year: number | null;
}
const hit = (id: string, title: string, year: number | null, overview: string | null = null): Hit => ({
  id,
  title,
  originalTitle: title,
  overview,
  poster: null,
  year,
});

type Json = Record<string, unknown>;

// The source's catalogue, by kind and query; a query listed in `failing` fails as a source does.
interface SourceWorld {
  hits: Record<string, Hit[]>;
  failing: Set<string>;
  merged: (draft: Json, id: string, kind: string) => Json;
  hold?: Promise<void>;
}

const image = (reference: string, language: string | null) => ({
  source: 'filmdb',
  reference,
  preview: null,
  language,
  width: 500,
  height: 750,
});

function imported(draft: Json, id: string, kind: string, over: Json = {}): Json {
  return {
    source: 'filmdb',
    kind,
    id,
    provider: kind === 'series' ? 'filmdb_tv' : 'filmdb',
    tracked: ['filmdb'],
    ids: [],
    originalTitle: draft.originalTitle,
    year: draft.year ?? null,
    poster: '/p2.jpg',
    ...over,
  };
}

// A merge in the core's shape: the source brings an overview and a runtime, and differs on the rating and studios.
function filmMerge(draft: Json, id: string, kind: string): Json {
  const remote = {
    ...draft,
    overview: 'A thief and a detective.',
    runtimeMin: 170,
    certification: 'R',
    certificationCountry: 'US',
    studios: ['Forward Pass'],
    externalIds: [...((draft.externalIds as Json[]) ?? []), { provider: kind === 'series' ? 'filmdb_tv' : 'filmdb', value: id, label: null }],
  };
  const diff = (field: string, local: string, remoteText: string, conflict: boolean, bothChanged: boolean, useRemote: boolean) => ({
    field,
    local,
    remote: remoteText,
    conflict,
    bothChanged,
    useRemote,
    sources: ['filmdb'],
  });
  return {
    local: { ...draft, overview: remote.overview, externalIds: remote.externalIds },
    remote,
    diffs: [
      diff('runtimeMin', String(draft.runtimeMin ?? ''), '170', true, true, true),
      diff('certification', '12 (FR)', 'R (US)', true, false, true),
      diff('overview', '', remote.overview, false, false, true),
      diff('studios', '', 'Forward Pass', false, false, true),
    ],
    imports: [{ work: imported(draft, id, kind), genres: [], people: [] }],
    images: { posters: [image('/p1.jpg', 'en'), image('/p2.jpg', null)], backdrops: [image('/b1.jpg', null)] },
    seasons: [],
    hasBase: false,
  };
}

const answer = (route: Route, body: unknown) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
const refuse = (route: Route, message: string) =>
  route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ code: 'source.failed', message, issues: [] }) });

async function standIns(page: Page, world: SourceWorld): Promise<void> {
  const body = (route: Route) => JSON.parse(route.request().postData() || '{}') as Json;
  if (stubbed.sources_list) await page.route('**/invoke/sources_list', (r) => answer(r, [FILMDB, OTHERDB]));
  if (stubbed.source_search)
    await page.route('**/invoke/source_search', async (r) => {
      const b = body(r);
      if (world.hold) await world.hold;
      if (world.failing.has(String(b.query))) return refuse(r, 'FilmDB took too long to answer');
      const all = world.hits[`${b.kind}:${b.query}`] ?? [];
      return answer(r, b.year == null ? all : all.filter((h) => h.year === null || Math.abs(h.year - Number(b.year)) <= 2));
    });
  if (stubbed.source_merge)
    await page.route('**/invoke/source_merge', (r) => {
      const b = body(r);
      if (world.failing.has(String(b.id))) return refuse(r, 'FilmDB took too long to answer');
      return answer(r, world.merged(b.draft as Json, String(b.id), String(b.kind)));
    });
  if (stubbed.profile_merge)
    await page.route('**/invoke/profile_merge', (r) => {
      const b = body(r);
      if (world.failing.has(String(b.id))) return refuse(r, 'FilmDB took too long to answer');
      return answer(r, {
        merge: world.merged(b.draft as Json, String(b.id), String(b.kind)),
        outcomes: [
          { source: 'filmdb', state: 'used', id: String(b.id), message: null },
          { source: 'otherdb', state: 'unavailable', id: null, message: 'setting' },
        ],
      });
    });
  if (stubbed.source_import_image)
    await page.route('**/invoke/source_import_image', (r) => {
      const b = body(r);
      return answer(r, {
        id: `0190a000-0000-7000-8000-${String(Math.floor(Math.random() * 1e12)).padStart(12, '0')}`,
        owner: { work: b.workId },
        role: b.role,
        image: { sha256: '0'.repeat(64), ext: 'jpg', width: 500, height: 750 },
        originalName: String(b.reference).replace(/^\//, ''),
        source: 'filmdb',
        crop: null,
        mat: null,
        isPrimary: b.main === true,
      });
    });
}

const FILM = workId(1);

async function editFilm(page: Page, host: Host, world: SourceWorld): Promise<void> {
  await page.goto(host.url);
  await saveWork(page, {
    id: FILM,
    title: 'Heat',
    year: 1995,
    extra: { certification: '12', certificationCountry: 'FR', notes: 'Seen at the Rex', runtimeMin: 171 },
  });
  await standIns(page, world);
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
}

const heatWorld = (): SourceWorld => ({
  hits: {
    'movie:Heat': [hit('949', 'Heat', 1995, 'A thief and a detective.'), hit('77', 'Heat', 1986), hit('78', 'Heat Wave', 1995)],
  },
  failing: new Set(),
  merged: filmMerge,
});

const dialog = (page: Page) => page.getByTestId('source-import');

test('the editor menu, a search, a review with unticked fields and the save with its snapshot and chosen images', async ({ page, host }) => {
  await editFilm(page, host, heatWorld());
  const log = callLog(page);
  await page.getByRole('button', { name: 'Import from…' }).click();
  await expect(page.getByRole('menuitem', { name: 'OtherDB' })).toBeDisabled();
  await page.getByRole('menuitem', { name: 'FilmDB' }).click();

  await expect(dialog(page).getByRole('heading', { name: 'Import from FilmDB' })).toBeVisible();
  await dialog(page).getByRole('button', { name: /Heat \(1995\)/ }).click();
  await expect(dialog(page).getByRole('heading', { name: 'Changes from FilmDB for “Heat”' })).toBeVisible();
  await expect(dialog(page).locator('tr[data-field="runtimeMin"]')).toContainText('Changed on both sides');
  await expect(dialog(page).locator('tr[data-field="certification"]')).toContainText('Different from your value');
  await expect(dialog(page).locator('tr[data-field="certification"]')).toContainText('-12 (France)');
  await expect(dialog(page).getByRole('button', { name: 'Data from FilmDB' })).toBeVisible();

  await dialog(page).getByLabel('Use FilmDB: Age rating').uncheck();
  await dialog(page).getByLabel('Use FilmDB: Studios').uncheck();
  // The record's own poster starts as number 1; the other joins as number 2, the backdrop stays chosen.
  await dialog(page).locator('.strip').first().getByRole('button').nth(1).click();
  await expect(dialog(page).locator('.strip').first().locator('.rank')).toHaveText(['2', '1']);
  await dialog(page).getByRole('button', { name: 'Fill in the form' }).click();
  await expect(dialog(page)).toHaveCount(0);

  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
  expect(sqlite(host, `SELECT original_title, runtime_min, overview, certification, certification_country, notes FROM work WHERE id = '${FILM}'`)).toEqual([
    'Heat|170|A thief and a detective.|12|FR|Seen at the Rex',
  ]);
  expect(sqlite(host, `SELECT provider, json_extract(payload, '$.id') FROM import_snapshot WHERE work_id = '${FILM}'`)).toEqual(['filmdb|949']);
  const saveBody = sent(log, 'save_work').at(-1)!.body as { work: Json; imports: Json[] };
  expect(saveBody.work.studios).toEqual([]);
  expect(sent(log, 'source_import_image').map((c) => [c.body.reference, c.body.role, c.body.main, c.body.workId])).toEqual([
    ['/p2.jpg', 'poster', true, FILM],
    ['/p1.jpg', 'poster', false, FILM],
    ['/b1.jpg', 'backdrop', true, FILM],
  ]);
});

test('a profile shows what became of its second source; a failing source keeps the form as it was', async ({ page, host }) => {
  const world = heatWorld();
  await page.goto(host.url);
  const config = (await call<{ import: Json }>(page, 'get_library_config', {})).import;
  await call(page, 'set_import_config', {
    import: { ...config, profiles: [{ id: '0190f000-0000-7000-8000-000000000001', name: 'Films', kind: 'both', sources: ['filmdb', 'otherdb'], firsts: [] }] },
  });
  await editFilm(page, host, world);
  await page.getByRole('button', { name: 'Import from…' }).click();
  await page.getByRole('menuitem', { name: 'Films — FilmDB › OtherDB' }).click();
  await expect(dialog(page).getByRole('heading', { name: 'Import with the profile “Films”' })).toBeVisible();
  await dialog(page).getByRole('button', { name: /Heat \(1995\)/ }).click();
  const outcomes = dialog(page).getByRole('list', { name: 'Sources of the profile' });
  await expect(outcomes).toContainText('FilmDB: used');
  await expect(outcomes).toContainText('OtherDB: It needs its key first (Settings → Extensions).');
  await dialog(page).getByRole('button', { name: 'Back to results' }).click();

  // The source times out on the next fetch: its own words show, the results and the query stay.
  world.failing.add('78');
  await dialog(page).getByRole('button', { name: /Heat Wave \(1995\)/ }).click();
  await expect(dialog(page).getByRole('alert')).toHaveText('FilmDB took too long to answer');
  await expect(dialog(page)).toHaveAttribute('data-mode', 'search');
  await expect(dialog(page).getByRole('searchbox')).toHaveValue('Heat');
  await dialog(page).getByRole('button', { name: 'Cancel' }).click();
  await expect(page.getByLabel('Runtime (min)')).toHaveValue('171');
});

test('a series link in a movie entry is refused without a fetch', async ({ page, host }) => {
  await editFilm(page, host, heatWorld());
  const log = callLog(page);
  await page.getByRole('button', { name: 'Import from…' }).click();
  await page.getByRole('menuitem', { name: 'FilmDB' }).click();
  await dialog(page).getByRole('searchbox').fill('https://filmdb.example/tv/1399');
  await dialog(page).getByRole('button', { name: 'Search', exact: true }).click();
  await expect(dialog(page).getByRole('alert')).toHaveText('This link is to a series, and this entry is a movie.');
  expect(sent(log, 'source_merge')).toEqual([]);
});

test('a new work may change kind: Series searches again as a series; a typed id offers its entry once searched', async ({ page, host }) => {
  const world = heatWorld();
  world.hits['series:Chernobyl'] = [hit('1399', 'Chernobyl', 2019)];
  await page.goto(host.url);
  await standIns(page, world);
  const log = callLog(page);
  await page.getByRole('button', { name: '+ Add movie' }).click();
  await page.getByLabel('Original title').fill('Chernobyl');
  await page.getByRole('button', { name: 'Import from…' }).click();
  await page.getByRole('menuitem', { name: 'FilmDB' }).click();
  await expect(dialog(page).getByText('No movie found.')).toBeVisible();
  await dialog(page).getByRole('radio', { name: 'Series' }).check();
  await expect(dialog(page).getByRole('button', { name: /Chernobyl \(2019\)/ })).toBeVisible();
  expect(sent(log, 'source_search').map((c) => [c.body.query, c.body.kind])).toEqual([
    ['Chernobyl', 'movie'],
    ['Chernobyl', 'series'],
  ]);
  await dialog(page).getByRole('searchbox').fill(' 1399 ');
  await expect(dialog(page).getByRole('button', { name: /Open FilmDB entry/ })).toHaveCount(0);
  await dialog(page).getByRole('button', { name: 'Search', exact: true }).click();
  await dialog(page).getByRole('button', { name: 'Open FilmDB entry #1399' }).click();
  await expect(dialog(page)).toHaveAttribute('data-mode', 'review');
  expect(sent(log, 'source_merge').map((c) => [c.body.id, c.body.kind])).toEqual([['1399', 'series']]);
});

test('the new-movie dialog creates a movie from a hit, with its snapshot and its poster', async ({ page, host }) => {
  const world = heatWorld();
  world.hits['movie:Thief'] = [hit('11', 'Thief', 1981, 'A safecracker.')];
  await page.goto(host.url);
  await standIns(page, world);
  const log = callLog(page);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Watchlist', exact: true }).click();
  await page.getByRole('button', { name: '+ Add' }).click();
  await page.getByTestId('find-work').getByRole('searchbox', { name: 'Add a movie' }).fill('Thief');
  await page.getByTestId('find-work').getByRole('button', { name: 'Create “Thief”…' }).click();
  const created = page.getByTestId('new-movie');
  await created.getByRole('button', { name: 'Search FilmDB' }).click();
  await created.getByRole('button', { name: /Thief \(1981\)/ }).click();
  await expect(page.getByTestId('watchlist-count')).toHaveText('1 to watch');
  expect(sqlite(host, "SELECT w.overview, w.outside_collection, s.provider FROM work w JOIN import_snapshot s ON s.work_id = w.id WHERE w.original_title = 'Thief'")).toEqual([
    'A thief and a detective.|1|filmdb',
  ]);
  expect(sent(log, 'source_import_image').map((c) => [c.body.reference, c.body.role, c.body.main])).toEqual([['/p1.jpg', 'poster', true]]);
});

// Five works: a sure match, one to choose, a movie known only as a series, one not found, one whose source fails.
const matchWorks = [
  { id: workId(11), title: 'Ronin', year: 1998 },
  { id: workId(12), title: 'Crash', year: 2004 },
  { id: workId(13), title: 'Chernobyl', year: 2019 },
  { id: workId(14), title: 'Nowhere Film', year: 2010 },
  { id: workId(15), title: 'Broken', year: 2011 },
];
const matchWorld = (): SourceWorld => ({
  hits: {
    'movie:Ronin': [hit('r1', 'Ronin', 1998)],
    'movie:Crash': [hit('c1', 'Crash', 2004), hit('c2', 'Crash', 1996)].map((h, i) => (i === 1 ? { ...h, year: 2004, title: 'Crash!' } : h)),
    'movie:Chernobyl': [hit('cd', 'Chernobyl Diaries', 2012)],
    'series:Chernobyl': [hit('s1', 'Chernobyl', 2019)],
  },
  failing: new Set(['Broken']),
  merged: (draft, id, kind) => ({ ...filmMerge(draft, id, kind), seasons: [] }),
});

async function selectAll(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  for (const w of matchWorks) await saveWork(page, { id: w.id, title: w.title, year: w.year });
  await page.goto(host.url);
}

test('matching a selection: sure matches, a series fallback, choices, the not found and a failing source', async ({ page, host }) => {
  await selectAll(page, host);
  const world = matchWorld();
  let release: () => void = () => {};
  world.hold = new Promise<void>((r) => (release = r));
  await standIns(page, world);
  const log = callLog(page);
  for (const w of matchWorks) await page.locator(`[data-work="${w.id}"]`).click({ modifiers: ['Control'] });
  await page.getByTestId('selection-bar').getByRole('button', { name: 'Match with a source' }).click();
  const matcher = page.getByTestId('source-matcher');
  await matcher.getByRole('button', { name: 'Match 5 movies with FilmDB' }).click();
  // While the first search waits, the left panel shows the job.
  await expect(page.getByTestId('match-panel')).toContainText('FilmDB matching');
  await expect(matcher).toContainText('You can leave this page');
  // The job outlives the page; meanwhile the library's folder and its cleanup refuse.
  await page.getByRole('link', { name: 'Settings' }).or(page.getByRole('button', { name: 'Settings', exact: true })).first().click();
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
  await expect(matcher.getByRole('heading', { name: 'Not found on FilmDB (1)' })).toBeVisible();
  await expect(matcher.getByRole('heading', { name: 'Errors (1)' })).toBeVisible();
  await expect(matcher).toContainText('FilmDB took too long to answer');

  // A choice: the work is read again just before the merge, so notes written meanwhile survive.
  await call(page, 'save_work', { work: { ...(await call<{ work: Json }>(page, 'work_details', { id: workId(12) })).work, notes: 'added meanwhile' }, imports: [] });
  await matcher.getByRole('button', { name: /Crash!/ }).click();
  await expect(matcher.getByRole('heading', { name: /To choose/ })).toHaveCount(0);
  await expect(page.getByTestId('match-counters')).toHaveText('3 matched, 1 series among them · 0 to choose · 1 not found');
  expect(sqlite(host, `SELECT notes, json_extract(payload, '$.id') FROM work JOIN import_snapshot ON work_id = work.id WHERE work.id = '${workId(12)}'`)).toEqual([
    'added meanwhile|c2',
  ]);
  // Keep local: the user's values stay where the source differs; the series fallback is saved as a series link.
  expect(sqlite(host, `SELECT original_title, year FROM work WHERE id = '${workId(11)}'`)).toEqual(['Ronin|1998']);
  expect(sent(log, 'source_merge').map((c) => [c.body.id, c.body.kind])).toEqual([
    ['r1', 'movie'],
    ['s1', 'series'],
    ['c2', 'movie'],
  ]);
  // Nothing saved for the failing work.
  expect(sqlite(host, `SELECT count(*) FROM import_snapshot WHERE work_id = '${workId(15)}'`)).toEqual(['0']);
});

test('stop and resume: the next work is the one after the last searched', async ({ page, host }) => {
  await selectAll(page, host);
  const world = matchWorld();
  let release: () => void = () => {};
  world.hold = new Promise<void>((r) => (release = r));
  await standIns(page, world);
  const log = callLog(page);
  await page.goto(host.url);
  for (const w of matchWorks) await page.locator(`[data-work="${w.id}"]`).click({ modifiers: ['Control'] });
  await page.getByTestId('selection-bar').getByRole('button', { name: 'Match with a source' }).click();
  const matcher = page.getByTestId('source-matcher');
  await matcher.getByRole('button', { name: 'Match 5 movies with FilmDB' }).click();
  await matcher.getByRole('button', { name: 'Stop' }).click();
  await expect(matcher).toContainText('Stopping after this movie…');
  release();
  await expect(matcher.getByRole('button', { name: 'Resume' })).toBeVisible();
  await expect(page.getByTestId('match-panel')).toContainText('Stopped');
  await expect(matcher).toContainText('1 / 5');
  await matcher.getByRole('button', { name: 'Resume' }).click();
  await expect(matcher).toContainText('All movies have been searched.');
  const queries = sent(log, 'source_search').map((c) => c.body.query);
  expect(queries.filter((q) => q === 'Ronin')).toHaveLength(1);
  expect(queries[1]).toBe('Crash');
});

for (const [theme, width] of [['dark', 1280], ['light', 1280], ['dark', 560]] as const) {
  const tag = width < 800 ? `${theme}-narrow` : theme;
  test(`pictures of the review and the matcher, ${tag}`, async ({ page, host }) => {
    await page.setViewportSize({ width, height: 800 });
    await page.goto(host.url);
    await call(page, 'set_theme', { theme });
    await editFilm(page, host, heatWorld());
    await page.getByRole('button', { name: 'Import from…' }).click();
    await page.getByRole('menuitem', { name: 'FilmDB' }).click();
    await dialog(page).getByRole('button', { name: /Heat \(1995\)/ }).click();
    await expect(dialog(page).locator('tr[data-field="runtimeMin"]')).toBeVisible();
    await page.screenshot({ path: `${shots}/review-${tag}.png` });
    await dialog(page).getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Cancel', exact: true }).click();

    for (const w of matchWorks) await saveWork(page, { id: w.id, title: w.title, year: w.year });
    await standIns(page, matchWorld());
    // The library's cards are picked in a wide window; the matcher is then shown at the width of the picture.
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(host.url);
    for (const w of matchWorks) await page.locator(`[data-work="${w.id}"]`).click({ modifiers: ['Control'] });
    await page.getByTestId('selection-bar').getByRole('button', { name: 'Match with a source' }).click();
    await page.getByTestId('source-matcher').getByRole('button', { name: 'Match 5 movies with FilmDB' }).click();
    await expect(page.getByTestId('source-matcher')).toContainText('All movies have been searched.');
    await page.setViewportSize({ width, height: 800 });
    await page.screenshot({ path: `${shots}/matcher-${tag}.png`, fullPage: true });
  });
}

// The work page on the loopback host with the real core, on a library made through commands.
import type { Page } from '@playwright/test';
import { expect, test, type Host } from './host';
import {
  addViewings,
  call,
  callLog,
  editionId,
  importImage,
  openWork,
  png,
  saveEdition,
  saveWork,
  sent,
  sqlite,
  today,
  workId,
} from './work-fixture';

const FILM = workId(1);

// A film with three editions (1080p, 2160p Dolby Vision, lent), a poster and a backdrop.
async function filmWithEditions(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995, actors: 3 });
  await saveEdition(page, { id: editionId(1), work: FILM, medium: 'Blu-ray', resolution: '1080p' });
  await saveEdition(page, { id: editionId(2), work: FILM, medium: 'UHD Blu-ray', resolution: '2160p', dolbyVision: true });
  await saveEdition(page, { id: editionId(3), work: FILM, medium: 'DVD', extra: { ownership: 'lent', lentTo: 'Marc', lentOn: '2024-05-02' } });
  await importImage(page, host, { work: FILM }, 'poster', png(400, 600, [200, 60, 40], [40, 60, 200]), 'poster.png');
  await importImage(page, host, { work: FILM }, 'backdrop', png(1280, 720, [30, 120, 90], [90, 30, 120]), 'backdrop.png');
}

const personalRow = (page: Page) => page.getByTestId('personal');

test('two quick heart clicks send one set_liked; the fourth star’s right half gives 8, again null', async ({ page, host }) => {
  await filmWithEditions(page, host);
  await openWork(page, host, FILM);
  const log = callLog(page);

  // Hold the first answer so that the second click lands while it runs.
  let release: () => void = () => {};
  const held = new Promise<void>((r) => (release = r));
  await page.route('**/invoke/set_liked', async (route) => {
    await held;
    await route.continue();
  });
  const heart = personalRow(page).getByRole('button', { name: 'Liked' });
  await heart.click();
  await heart.click();
  release();
  await expect(heart).toHaveAttribute('aria-pressed', 'true');
  expect(sent(log, 'set_liked').map((c) => c.body)).toEqual([{ id: FILM, liked: true }]);

  const eight = personalRow(page).getByRole('button', { name: '4 stars', exact: true });
  await eight.click();
  await expect(eight).toHaveAttribute('aria-pressed', 'true');
  await eight.click();
  await expect(eight).toHaveAttribute('aria-pressed', 'false');
  expect(sent(log, 'set_personal_rating').map((c) => c.body.rating)).toEqual([8, null]);
  const details = await call<{ work: { personalRating: number | null; liked: boolean } }>(page, 'work_details', { id: FILM });
  expect(details.work).toMatchObject({ personalRating: null, liked: true });
});

test('the watchlist menu: an edition adds the work today; "Any" keeps the date it was added', async ({ page, host }) => {
  await filmWithEditions(page, host);
  await openWork(page, host, FILM);
  const log = callLog(page);
  const menu = personalRow(page).getByRole('button', { name: '+ To watch' });
  await menu.click();
  await page.getByRole('menu').getByRole('menuitemradio', { name: /UHD Blu-ray/ }).click();
  await expect(personalRow(page).getByRole('button', { name: '✓ To watch' })).toHaveAttribute('aria-pressed', 'true');
  expect(sent(log, 'set_watchlist')[0]?.body).toEqual({ id: FILM, entry: { addedOn: today(), editionId: editionId(2) } });
  expect(sqlite(host, `SELECT added_on, edition_id FROM watchlist WHERE work_id = '${FILM}'`)).toEqual([`${today()}|${editionId(2)}`]);

  // Put on the list long ago: choosing "Any" keeps that day.
  await call(page, 'set_watchlist', { id: FILM, entry: { addedOn: '2024-03-01', editionId: editionId(1) } });
  await openWork(page, host, FILM);
  const on = personalRow(page).getByRole('button', { name: '✓ To watch' });
  await expect(on).toHaveAttribute('title', /Added on March 1, 2024\nEdition to watch: Blu-ray/);
  await on.click();
  await expect(page.getByRole('menuitemradio', { name: /^Blu-ray/ })).toHaveAttribute('aria-checked', 'true');
  await page.getByRole('menuitemradio', { name: 'Any' }).click();
  // The second call is the test's own.
  await expect.poll(() => sent(log, 'set_watchlist').length).toBe(3);
  expect(sent(log, 'set_watchlist')[2]?.body).toEqual({ id: FILM, entry: { addedOn: '2024-03-01', editionId: null } });
  const details = await call<{ work: { watchlist: unknown } }>(page, 'work_details', { id: FILM });
  expect(details.work.watchlist).toMatchObject({ addedOn: '2024-03-01', editionId: null });
  expect(sqlite(host, `SELECT added_on, ifnull(edition_id, '-') FROM watchlist WHERE work_id = '${FILM}'`)).toEqual(['2024-03-01|-']);
});

test('a viewing logged today takes the work off the watchlist; a bad date marks the field only', async ({ page, host }) => {
  await filmWithEditions(page, host);
  await call(page, 'set_watchlist', { id: FILM, entry: { addedOn: '2024-03-01', editionId: null } });
  await openWork(page, host, FILM);
  const log = callLog(page);

  await personalRow(page).getByRole('button', { name: '+ Log a viewing' }).click();
  const dialog = page.getByRole('dialog', { name: 'Log a viewing' });
  const date = dialog.getByLabel('Date');
  await expect(date).toHaveValue(today());
  await date.fill('2024-13');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expect(dialog.getByText('Unexpected format.')).toBeVisible();
  await expect(dialog.getByRole('alert')).toHaveCount(0);

  await date.fill(today());
  await dialog.getByLabel('Notes').fill('Still great.');
  await date.press('Control+Enter');
  await expect(dialog).toBeHidden();
  await expect(personalRow(page).getByRole('button', { name: '+ To watch' })).toHaveAttribute('aria-pressed', 'false');
  await expect(personalRow(page)).toContainText('Watched once');
  expect(sent(log, 'add_viewing')).toHaveLength(2);
  expect(sent(log, 'set_liked')).toHaveLength(0);
  expect(sqlite(host, `SELECT count(*) FROM watchlist WHERE work_id = '${FILM}'`)).toEqual(['0']);
});

test('viewing badges: none, Rewatch, 12th, 22nd; deleting from the page reloads the work', async ({ page, host }) => {
  await filmWithEditions(page, host);
  await addViewings(page, FILM, 22);
  await openWork(page, host, FILM);
  const viewings = page.getByTestId('viewings').getByRole('button');
  await expect(viewings).toHaveCount(22);
  for (const [number, badge] of [
    [1, null],
    [2, 'Rewatch'],
    [12, '12th viewing'],
    [22, '22nd viewing'],
  ] as const) {
    // Newest first: the n-th viewing is the (22 − n)-th button.
    await viewings.nth(22 - number).click();
    const dialog = page.getByRole('dialog', { name: 'Viewing' });
    await expect(dialog.getByText(`Viewing ${number}`, { exact: true })).toBeVisible();
    if (badge) await expect(dialog.getByTestId('viewing-rank')).toHaveText(badge);
    else await expect(dialog.getByTestId('viewing-rank')).toHaveCount(0);
    await expect(dialog.getByRole('button', { name: 'Open its page' })).toHaveCount(0);
    // Ctrl+S does nothing in the read view.
    await page.keyboard.press('Control+s');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect(dialog).toBeHidden();
  }

  const log = callLog(page);
  await viewings.first().click();
  await page.getByRole('dialog', { name: 'Viewing' }).getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByText('The viewing of “Heat” will be removed from the diary and from its page.')).toBeVisible();
  await page.locator('dialog.confirm').getByRole('button', { name: 'Delete' }).click();
  await expect(viewings).toHaveCount(21);
  await expect(personalRow(page)).toContainText('Watched 21 times');
  expect(sent(log, 'delete_viewing')).toHaveLength(1);
  expect(sent(log, 'work_details').length).toBeGreaterThanOrEqual(2);
  expect(sent(log, 'update_viewing')).toHaveLength(0);
});

test('actors: 11 all shown, 12 folded to 10, 21 behind the cast dialog; one season open, two folded', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(11), title: 'Eleven', actors: 11 });
  await saveWork(page, { id: workId(12), title: 'Twelve', actors: 12 });
  await saveWork(page, { id: workId(21), title: 'Twenty-one', actors: 21 });
  const season = (series: number, n: number) => ({
    season: { id: workId(series * 10 + n), kind: 'season', parentId: workId(series), number: n, originalTitle: `Season ${n}` },
    episodes: [{ id: workId(series * 100 + n), kind: 'episode', parentId: workId(series * 10 + n), number: 1, originalTitle: `Pilot ${n}` }],
  });
  await saveWork(page, { id: workId(3), title: 'One season', kind: 'series' });
  await call(page, 'save_series_children', { seriesId: workId(3), seasons: [season(3, 1)] });
  await saveWork(page, { id: workId(4), title: 'Two seasons', kind: 'series' });
  await call(page, 'save_series_children', { seriesId: workId(4), seasons: [season(4, 1), season(4, 2)] });

  const cast = page.getByTestId('cast');
  await openWork(page, host, workId(11));
  await expect(cast.getByRole('listitem')).toHaveCount(11);
  await expect(cast.getByRole('button')).toHaveCount(0);

  await openWork(page, host, workId(12));
  await expect(cast.getByRole('listitem')).toHaveCount(10);
  await cast.getByRole('button', { name: 'Show 2 more' }).click();
  await expect(cast.getByRole('listitem')).toHaveCount(12);
  await cast.getByRole('button', { name: 'Show fewer' }).click();
  await expect(cast.getByRole('listitem')).toHaveCount(10);

  await openWork(page, host, workId(21));
  await expect(cast.getByRole('listitem')).toHaveCount(10);
  await cast.getByRole('button', { name: 'Show all 21 actors' }).click();
  const dialog = page.getByRole('dialog', { name: 'Cast' });
  await expect(dialog.getByRole('listitem')).toHaveCount(21);
  await dialog.getByRole('searchbox').fill('actor 2');
  await expect(dialog.getByRole('listitem')).toHaveCount(4);
  await dialog.getByRole('searchbox').fill('CHARACTER 21 actor');
  await expect(dialog.getByRole('listitem')).toHaveText(['Actor 21Character 21']);
  await dialog.getByRole('searchbox').fill('nobody');
  await expect(dialog.getByText('No match')).toBeVisible();

  const seasons = page.getByTestId('seasons').locator('details');
  await openWork(page, host, workId(3));
  await expect(seasons).toHaveCount(1);
  await expect(seasons.first()).toHaveAttribute('open', '');
  await expect(page.getByText('Pilot 1')).toBeVisible();
  await openWork(page, host, workId(4));
  await expect(seasons).toHaveCount(2);
  for (const s of await seasons.all()) await expect(s).not.toHaveAttribute('open');
});

test('edition cards: a 5 px press selects and sends nothing; back onto its place sends nothing; a drag reorders', async ({ page, host }) => {
  await filmWithEditions(page, host);
  await openWork(page, host, FILM);
  const log = callLog(page);
  const cards = page.getByRole('tablist').getByRole('tab');
  await expect(cards).toHaveCount(3);
  await expect(cards.nth(0)).toHaveAttribute('aria-selected', 'true');
  await expect(cards.nth(2)).toContainText('Lent to Marc since May 2, 2024');
  const centre = async (n: number) => {
    const box = await cards.nth(n).boundingBox();
    if (!box) throw new Error(`no card ${n}`);
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };

  const second = await centre(1);
  await page.mouse.move(second.x, second.y);
  await page.mouse.down();
  await page.mouse.move(second.x + 5, second.y, { steps: 5 });
  await page.mouse.up();
  await expect(cards.nth(1)).toHaveAttribute('aria-selected', 'true');

  // Away and back onto its own place: no order sent, no selection.
  const first = await centre(0);
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  await page.mouse.move(first.x + 200, first.y, { steps: 8 });
  await page.mouse.move(first.x, first.y, { steps: 8 });
  await page.mouse.up();
  await expect(cards.nth(1)).toHaveAttribute('aria-selected', 'true');
  await page.waitForTimeout(200);
  expect(sent(log, 'reorder_editions')).toHaveLength(0);

  // The first card dropped after the last.
  const third = await centre(2);
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  await page.mouse.move(third.x + 150, third.y, { steps: 12 });
  await page.mouse.up();
  await expect.poll(() => sent(log, 'reorder_editions').length).toBe(1);
  const order = [editionId(2), editionId(3), editionId(1)];
  expect(sent(log, 'reorder_editions')[0]?.body).toEqual({ workId: FILM, order });
  await expect(cards.nth(2)).toHaveAttribute('data-edition', editionId(1));
  // The selection stays with the card chosen before; the dragged one is not selected.
  await expect(cards.nth(0)).toHaveAttribute('aria-selected', 'true');
  await expect(cards.nth(2)).toHaveAttribute('aria-selected', 'false');
  const ids = order.map((id) => `'${id}'`).join(',');
  expect(sqlite(host, `SELECT id FROM edition WHERE id IN (${ids}) ORDER BY position`)).toEqual(order);
});

test('header: badges with the best resolution, the French age ratings, the poster in the viewer', async ({ page, host }) => {
  await filmWithEditions(page, host);
  await saveWork(page, { id: workId(12), title: 'Rated twelve', extra: { certification: '12', certificationCountry: 'FR' } });
  await saveWork(page, { id: workId(13), title: 'For everyone', extra: { certification: 'U', certificationCountry: 'FR' } });
  await openWork(page, host, FILM);
  await expect(page.getByTestId('hero-badges').locator('.badge')).toHaveText(['Blu-ray', '2160p', 'UHD Blu-ray', 'Dolby Vision', 'HDR10', 'DVD']);
  await expect(page.locator('.backdrop img')).toHaveAttribute('src', /\/1280\/full$/);

  await page.getByRole('button', { name: 'Open the image' }).first().click();
  const viewer = page.getByTestId('image-viewer');
  await expect(viewer).toBeVisible();
  await expect(viewer.getByText('1 / 2')).toBeVisible();
  await expect(viewer.locator('img.shown')).toHaveAttribute('src', /\/original$/);
  await expect(viewer.getByRole('button', { name: 'Zoom out (−)' })).toBeDisabled();
  await page.keyboard.press('+');
  await expect(viewer.getByRole('button', { name: 'Zoom out (−)' })).toBeEnabled();
  await page.keyboard.press('0');
  await expect(viewer.getByRole('button', { name: 'Zoom out (−)' })).toBeDisabled();
  await page.keyboard.press('ArrowRight');
  await expect(viewer.getByText('2 / 2')).toBeVisible();
  await page.keyboard.press('ArrowRight');
  await expect(viewer.getByText('1 / 2')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(viewer).toBeHidden();

  await openWork(page, host, workId(12));
  await expect(page.locator('.certification')).toHaveText('-12');
  await expect(page.locator('.certification')).toHaveAttribute('title', 'Age rating (FR)');
  await openWork(page, host, workId(13));
  await expect(page.locator('.certification')).toHaveText('All ages');
});

test('key E opens the editor, not with Ctrl nor from the cast search; the diary’s back button; a deleted work', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(21), title: 'Twenty-one', actors: 21 });
  await openWork(page, host, workId(21));
  const routeBox = page.getByTestId('work-route');

  await page.keyboard.press('Control+e');
  await expect(routeBox).toHaveAttribute('data-mode', 'view');
  await page.getByRole('button', { name: 'Show all 21 actors' }).click();
  await page.getByRole('dialog', { name: 'Cast' }).getByRole('searchbox').pressSequentially('Eve');
  await expect(page.getByRole('dialog', { name: 'Cast' }).getByRole('searchbox')).toHaveValue('Eve');
  await expect(routeBox).toHaveAttribute('data-mode', 'view');
  await page.getByRole('dialog', { name: 'Cast' }).getByRole('button', { name: 'Close' }).click();
  await page.keyboard.press('e');
  await expect(routeBox).toHaveAttribute('data-mode', 'edit-work');

  // Opened from the diary (the controls' page mounts the container with that route).
  await page.goto(`${host.origin}/harness.html?control=work&id=${workId(21)}&from=diary`);
  await expect(page.getByRole('button', { name: '← Diary' })).toBeVisible();
  await expect(page.locator(`[data-work-page="${workId(21)}"]`)).toBeVisible();

  await call(page, 'delete_work', { id: workId(21) });
  await page.reload();
  await expect(page.getByRole('alert')).toHaveText('This item no longer exists.');
  await expect(page.getByRole('button', { name: '← Diary' })).toBeVisible();
});

test('a refused personal change leaves the page showing what the core holds', async ({ page, host }) => {
  await filmWithEditions(page, host);
  await openWork(page, host, FILM);
  await call(page, 'delete_work', { id: FILM });
  await personalRow(page).getByRole('button', { name: 'Liked' }).click();
  await expect(page.getByTestId('page-error')).toHaveText('This item no longer exists.');
  await expect(personalRow(page).getByRole('button', { name: 'Liked' })).toHaveAttribute('aria-pressed', 'false');
});

test('a heart refused after the viewing was stored: Save again retries only the heart', async ({ page, host }) => {
  await filmWithEditions(page, host);
  await openWork(page, host, FILM);
  const log = callLog(page);
  let refusals = 1;
  await page.route('**/invoke/set_liked', async (route) => {
    if (refusals-- > 0) await route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ code: 'db', message: 'busy', issues: [] }) });
    else await route.continue();
  });
  await personalRow(page).getByRole('button', { name: '+ Log a viewing' }).click();
  const dialog = page.getByRole('dialog', { name: 'Log a viewing' });
  await dialog.getByRole('button', { name: 'Liked', exact: true }).click();
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expect(dialog.getByRole('alert')).toBeVisible();
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expect(dialog).toBeHidden();
  expect(sent(log, 'add_viewing')).toHaveLength(1);
  expect(sent(log, 'set_liked').map((c) => c.body.liked)).toEqual([true, true]);
  await expect(personalRow(page).getByRole('button', { name: 'Liked' })).toHaveAttribute('aria-pressed', 'true');
  const details = await call<{ work: { viewings: unknown[]; liked: boolean } }>(page, 'work_details', { id: FILM });
  expect(details.work.viewings).toHaveLength(1);
  expect(details.work.liked).toBe(true);
});

test('the edition panel’s "Edit edition" and "⋯" sit beside its heading, above twelve files', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  const files = Array.from({ length: 12 }, (_, i) => ({
    id: `0190f000-0000-7000-8000-${String(i + 1).padStart(12, '0')}`,
    role: 'main',
    container: 'Matroska',
    sizeBytes: 1_000_000 + i,
    currentName: `heat part ${i + 1}.mkv`,
    locations: [],
    workIds: [],
  }));
  await saveEdition(page, { id: editionId(1), work: FILM, medium: 'Blu-ray', resolution: '1080p', extra: { files } });
  await openWork(page, host, FILM);
  const heading = page.getByTestId('edition-panel').locator('header.heading');
  await expect(heading.getByRole('button', { name: 'Edit edition' })).toBeVisible();
  await expect(heading.getByRole('button', { name: 'More actions' })).toBeVisible();
  const name = await heading.getByTestId('edition-name').boundingBox();
  const edit = await heading.getByRole('button', { name: 'Edit edition' }).boundingBox();
  expect(name && edit && Math.abs(edit.y + edit.height / 2 - (name.y + name.height / 2))).toBeLessThan(24);
  await heading.getByRole('button', { name: 'Edit edition' }).click();
  await expect(page.getByTestId('edition-editor')).toBeVisible();
});

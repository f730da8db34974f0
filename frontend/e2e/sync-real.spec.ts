// Two libraries syncing through a folder place, each on its own loopback host of the real core with a
// home folder of its own, driven through the Sync section; what B holds is read back with sqlite3.
import type { Browser, Page } from '@playwright/test';
import type { ChildProcess } from 'node:child_process';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { command, expect, serve, test } from './host';
import { card, catalogOf, cycleAfter, lastSync, stopHost, syncNow } from './sync-fixture';

interface Library {
  home: string;
  url: string;
  child: ChildProcess;
  page: Page;
}

const workId = (n: number) => `01900000-0000-7000-8000-${String(n).padStart(12, '0')}`;
const confirmDialog = (page: Page) => page.locator('dialog[open]');

async function start(browser: Browser, root: string, name: string): Promise<Library> {
  const home = join(root, name);
  const { child, url } = await serve(home);
  const page = await (await browser.newContext()).newPage();
  await page.goto(url);
  return { home, url, child, page };
}

async function stop(library: Library): Promise<void> {
  // A test that timed out cannot close its page any more: the host is stopped all the same.
  await library.page.context().close().catch(() => {});
  await stopHost(library.child);
}

function sqlite(library: Library, query: string): string[] {
  return execFileSync('sqlite3', ['-readonly', catalogOf(library.home), query], { encoding: 'utf8' })
    .split('\n')
    .filter((l) => l !== '');
}

const saveMovie = (page: Page, n: number, title: string, year: number) =>
  command(page, 'save_work', { work: { id: workId(n), kind: 'movie', originalTitle: title, year }, imports: [] });

async function openSync(page: Page): Promise<void> {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Sync', exact: true }).click();
  await expect(card(page)).toBeVisible();
}

// The browser's folder dialog is the page's prompt.
// The name published to the place is set in the inspection panel, before anything is written there.
async function chooseFolder(page: Page, path: string, deviceName: string): Promise<void> {
  page.once('dialog', (d) => void d.accept(path));
  await card(page).getByRole('button', { name: 'Choose another folder…' }).click();
  const field = card(page).getByTestId('sync-inspected').getByTestId('sync-device-name');
  await field.fill(deviceName);
  await field.blur();
  await expect.poll(async () => (await command<{ deviceName: string }>(page, 'sync_status', {})).deviceName).toBe(deviceName);
}

const pictures = async (page: Page, path: (name: string) => string, name: string) => {
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    await page.screenshot({ path: path(`${name}-${theme}.png`), fullPage: true });
  }
  await page.evaluate(() => (document.documentElement.dataset.theme = 'dark'));
};

test('A syncs to a folder, B joins it, an edit and a conflict go across, and a lost value is set back', async ({ browser }, info) => {
  test.setTimeout(120_000);
  const root = mkdtempSync(join(tmpdir(), 'rvh-e2e-sync-'));
  const place = join(root, 'place');
  const libraries: Library[] = [];
  try {
    const a = await start(browser, root, 'a');
    libraries.push(a);
    const b = await start(browser, root, 'b');
    libraries.push(b);

    await saveMovie(a.page, 1, 'Alpha', 1979);
    await saveMovie(b.page, 2, 'Beta', 1990);

    // A creates the place.
    await openSync(a.page);
    await chooseFolder(a.page, place, 'Den');
    await expect(card(a.page).getByTestId('sync-inspected')).toContainText('No library syncs there yet');
    await card(a.page).getByRole('button', { name: 'Sync this library here' }).click();
    await expect(card(a.page).getByTestId('sync-kind')).toHaveText('Folder');
    await expect(card(a.page).getByTestId('sync-state')).toContainText('Up to date');

    // B joins it: its own library is set aside and A's comes in.
    await openSync(b.page);
    await chooseFolder(b.page, place, 'Attic');
    await expect(card(b.page).getByTestId('sync-inspected')).toContainText('A library syncs there already, from: Den.');
    await card(b.page).getByRole('button', { name: 'Join this library' }).click();
    await confirmDialog(b.page).getByRole('button', { name: 'Join', exact: true }).click();
    // B held a movie: the safety copy is named by its file name alone, beside the library folder.
    await expect(card(b.page).getByText(/^Library joined\. The one you had is backed up in [^/]+\.$/)).toBeVisible();
    const devices = card(b.page).getByTestId('sync-device');
    await expect(devices).toHaveCount(2);
    await expect(devices.filter({ hasText: 'this computer' })).toContainText('Attic');
    await expect(devices.filter({ hasText: 'Den' }).getByRole('button', { name: 'Forget' })).toHaveCount(1);
    expect(sqlite(b, 'SELECT original_title, year FROM work ORDER BY original_title')).toEqual(['Alpha|1979']);

    // An edit on A reaches B after Sync now on both.
    await saveMovie(a.page, 3, 'Gamma', 2001);
    await syncNow(a.page);
    await syncNow(b.page);
    expect(sqlite(b, 'SELECT original_title, year FROM work ORDER BY original_title')).toEqual(['Alpha|1979', 'Gamma|2001']);

    // Both change the same year before either hears of the other: B's next cycle logs the conflict.
    await saveMovie(b.page, 1, 'Alpha', 1981);
    await saveMovie(a.page, 1, 'Alpha', 1980);
    await syncNow(a.page);
    await syncNow(b.page);
    const kept = sqlite(b, `SELECT year FROM work WHERE id = '${workId(1)}'`)[0];
    const lost = kept === '1980' ? '1981' : '1980';
    await b.page.reload();
    await openSync(b.page);
    const entry = card(b.page).getByTestId('sync-log-entry').filter({ hasText: 'Alpha' }).first();
    await expect(entry).toContainText(`“${kept}” kept, “${lost}” lost`);
    await pictures(b.page, info.outputPath.bind(info), 'real-status');
    await entry.getByRole('button', { name: 'Set back' }).click();
    await expect(entry).toContainText('Value set back');
    await expect(entry.getByRole('button', { name: 'Set back' })).toHaveCount(0);
    expect(sqlite(b, `SELECT year FROM work WHERE id = '${workId(1)}'`)).toEqual([lost]);
  } finally {
    for (const library of libraries) await stop(library);
    rmSync(root, { recursive: true, force: true });
  }
});

test('a place gone missing shows its error at Sync now, keeps the typed name, and syncs again once back', async ({ browser }) => {
  test.setTimeout(60_000);
  const root = mkdtempSync(join(tmpdir(), 'rvh-e2e-sync-'));
  const place = join(root, 'place');
  const libraries: Library[] = [];
  try {
    const a = await start(browser, root, 'a');
    libraries.push(a);
    await saveMovie(a.page, 1, 'Alpha', 1979);
    await openSync(a.page);
    await chooseFolder(a.page, place, 'Den');
    await card(a.page).getByRole('button', { name: 'Sync this library here' }).click();
    await expect(card(a.page).getByTestId('sync-state')).toContainText('Up to date');

    const name = card(a.page).getByTestId('sync-device-name');
    const before = await lastSync(a.page);
    await name.fill('Den upstairs');
    await name.blur();
    await expect.poll(async () => (await command<{ deviceName: string }>(a.page, 'sync_status', {})).deviceName).toBe('Den upstairs');
    // The new name wakes a cycle, which writes to the place: the folder goes once it is done.
    await cycleAfter(a.page, before);
    renameSync(place, join(root, 'away'));
    await card(a.page).getByTestId('sync-now').click();
    await expect(card(a.page).getByTestId('sync-state')).toHaveText(
      'The synced folder was not found. Plug its disk in, or check your cloud storage app.',
    );
    await expect(name).toHaveValue('Den upstairs');

    renameSync(join(root, 'away'), place);
    await card(a.page).getByTestId('sync-now').click();
    await expect(card(a.page).getByTestId('sync-state')).toContainText('Up to date');
  } finally {
    for (const library of libraries) await stop(library);
    rmSync(root, { recursive: true, force: true });
  }
});

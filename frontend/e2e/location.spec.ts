// Where libraries live, against the real core: the Location section (move, create, known libraries),
// the unavailable screen with its location panel, and the sample library's banner.
import type { Page } from '@playwright/test';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { command, expect, sampleSite, serve, settingsFile, test } from './host';

const sectionList = (page: Page) => page.getByRole('navigation', { name: 'Settings' });
const card = (page: Page) => page.locator('section[aria-labelledby="location-title"]');
const confirmDialog = (page: Page) => page.locator('dialog[open]');

async function openLocation(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await sectionList(page).getByRole('button', { name: 'Location', exact: true }).click();
  await expect(card(page).getByTestId('library-current')).toBeVisible();
}

// The browser's folder dialog is the page's prompt: answer the next one with `path`.
function answerNextDialog(page: Page, path: string): void {
  page.once('dialog', (d) => void d.accept(path));
}

// Pictures in the dark and the light theme, for looking at.
async function pictures(page: Page, path: (name: string) => string, name: string): Promise<void> {
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    await page.screenshot({ path: path(`${name}-${theme}.png`) });
  }
  await page.evaluate(() => (document.documentElement.dataset.theme = 'dark'));
}

test('moving the library: the form, the confirmation, the new place', async ({ page, host }, info) => {
  await openLocation(page, host.url);
  const current = card(page).getByTestId('library-current');
  await expect(current).toContainText('Default library');
  await expect(current).toContainText('Open now');
  const move = card(page).getByRole('button', { name: 'Move…' });
  await move.click();
  await expect(card(page).getByRole('heading', { name: 'Move the library' })).toBeVisible();
  await expect(card(page).getByLabel('Name')).toHaveValue('Reelhaven');
  await move.click();
  await expect(card(page).locator('form')).toHaveCount(0);
  await move.click();
  await card(page).getByRole('button', { name: 'New library…' }).click();
  await expect(card(page).locator('form')).toHaveAttribute('data-mode', 'create');
  await expect(card(page).getByLabel('Name')).toHaveValue('');
  await card(page).getByRole('button', { name: 'Move…' }).click();

  const parent = join(host.home, 'Elsewhere');
  mkdirSync(parent);
  await expect(card(page).getByText('No folder chosen')).toBeVisible();
  answerNextDialog(page, parent);
  await card(page).getByRole('button', { name: 'Choose…' }).click();
  await expect(card(page).getByTestId('target-path')).toHaveText(`${parent}/Reelhaven`);
  await pictures(page, (n) => info.outputPath(n), 'move-form');
  await card(page).getByLabel('Name').fill('');
  await expect(card(page).getByTestId('target-path')).toHaveCount(0);
  await expect(card(page).getByRole('button', { name: 'Move', exact: true })).toBeDisabled();
  await card(page).getByLabel('Name').fill('Films');
  await card(page).getByRole('button', { name: 'Move', exact: true }).click();
  await expect(confirmDialog(page)).toContainText(`It goes to ${parent}/Films.`);
  await confirmDialog(page).getByRole('button', { name: 'Move', exact: true }).click();
  await expect(card(page).getByText(`The library is now in ${parent}/Films.`)).toBeVisible();
  await expect(page.getByTestId('move-overlay')).toHaveCount(0);
  await expect(card(page).locator('form')).toHaveCount(0);
  await expect(card(page).getByTestId('library-current')).toContainText(`${parent}/Films`);
  expect(existsSync(join(parent, 'Films', 'catalog.db'))).toBe(true);
});

test('creating libraries, one of them gone, removing it from the list', async ({ page, host }, info) => {
  await openLocation(page, host.url);
  const libs = join(host.home, 'Libs');
  mkdirSync(libs);
  for (const name of ['Films', 'Series']) {
    await card(page).getByRole('button', { name: 'New library…' }).click();
    answerNextDialog(page, libs);
    await card(page).getByRole('button', { name: 'Choose…' }).click();
    await card(page).getByLabel('Name').fill(name);
    await expect(card(page).getByTestId('target-path')).toHaveText(`${libs}/${name}`);
    await card(page).getByRole('button', { name: 'Create and open' }).click();
    // The page starts again with the new library.
    await expect(page.getByTestId('library-empty')).toBeVisible();
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
    await sectionList(page).getByRole('button', { name: 'Location', exact: true }).click();
    await expect(card(page).getByTestId('library-current')).toContainText(`${libs}/${name}`);
  }
  rmSync(join(libs, 'Films'), { recursive: true });
  await openLocation(page, host.url);
  const known = card(page).getByTestId('library-known');
  await expect(known).toHaveCount(2);
  const films = known.filter({ hasText: `${libs}/Films` });
  await expect(films).toContainText('Not found');
  await expect(films.getByRole('button', { name: 'Open', exact: true })).toBeDisabled();
  const home = known.filter({ hasText: 'Default library' });
  await expect(home.getByRole('button', { name: 'Open', exact: true })).toBeEnabled();
  await pictures(page, (n) => info.outputPath(n), 'known');
  await page.setViewportSize({ width: 900, height: 700 });
  await page.screenshot({ path: info.outputPath('known-narrow.png') });
  await films.getByRole('button', { name: 'Remove from the list' }).click();
  await expect(known).toHaveCount(1);
  expect(JSON.stringify(JSON.parse(readFileSync(settingsFile(host.home), 'utf8')).libraries)).not.toContain('Films');
});

test('at a narrow window the library path keeps the row’s width and the buttons go under it', async ({ page, host }) => {
  await page.setViewportSize({ width: 640, height: 900 });
  await page.goto(host.url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByLabel('Section').selectOption({ label: 'Location' });
  const current = card(page).getByTestId('library-current');
  const row = await current.boundingBox();
  const path = await current.locator('.path').boundingBox();
  const button = await current.getByRole('button', { name: 'Show the folder' }).boundingBox();
  if (!row || !path || !button) throw new Error('the current library row is not laid out');
  expect(path.width).toBeGreaterThan(row.width * 0.75);
  expect(button.y).toBeGreaterThanOrEqual(path.y + path.height);
});

test('a library that cannot be opened: the screen, its location panel and the way back', async ({ page }, info) => {
  const home = mkdtempSync(join(tmpdir(), 'rvh-location-'));
  try {
    const gone = join(home, 'Gone', 'Reelhaven');
    const older = join(home, 'Older', 'Films');
    const file = settingsFile(home);
    mkdirSync(join(file, '..'), { recursive: true });
    writeFileSync(file, JSON.stringify({ libraries: [gone, older] }));
    const { child, url } = await serve(home);
    try {
      await page.goto(url);
      await expect(page.getByRole('heading', { name: 'The library could not be opened' })).toBeVisible();
      await expect(page.getByText(gone, { exact: true }).first()).toBeVisible();
      const panel = page.getByRole('region', { name: 'Library' });
      await expect(panel.getByRole('button', { name: 'Move…' })).toHaveCount(0);
      await expect(panel.getByTestId('library-current')).toHaveCount(0);
      await page.getByRole('button', { name: 'Try again' }).click();
      await expect(page.getByRole('alert').last()).toHaveText('The folder of this library was not found.');
      const olderLine = panel.getByTestId('library-known').filter({ hasText: older });
      await expect(olderLine).toContainText('Not found');
      await expect(olderLine.getByRole('button', { name: 'Open', exact: true })).toBeDisabled();
      await expect(panel.getByRole('button', { name: 'New library…' })).toBeEnabled();
      await pictures(page, (n) => info.outputPath(n), 'unavailable');
      await page.getByRole('button', { name: 'Open the default library' }).click();
      await expect(page.getByTestId('library-empty')).toBeVisible();
    } finally {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test('the sample library: its banner, reset and the way back', async ({ page }, info) => {
  const home = mkdtempSync(join(tmpdir(), 'rvh-sample-'));
  const children: { kill: (signal?: NodeJS.Signals) => unknown }[] = [];
  try {
    // The published sample: a backup of a small library made by the core itself, on a loopback server.
    const site = await sampleSite(page, home);
    children.push({ kill: () => site.stop() });
    const host = await serve(join(home, 'user'), site.env);
    children.push(host.child);
    await page.goto(host.url);
    await expect(page.getByTestId('library-empty')).toBeVisible();
    await expect(page.getByTestId('sample-banner')).toHaveCount(0);
    await page.getByRole('button', { name: 'Sample library', exact: true }).click();
    const banner = page.getByRole('region', { name: 'Sample library' });
    await expect(banner).toContainText('your own library is not touched');
    await expect(page.getByText('Sample Film').first()).toBeVisible();
    await pictures(page, (n) => info.outputPath(n), 'sample');
    await banner.getByRole('button', { name: 'Reset' }).click();
    await expect(confirmDialog(page)).toContainText('Your changes to the sample library will be lost.');
    await confirmDialog(page).getByRole('button', { name: 'Reset', exact: true }).click();
    await expect(banner).toBeVisible();
    await banner.getByRole('button', { name: 'Back to my library' }).click();
    await expect(page.getByTestId('library-empty')).toBeVisible();
    await expect(page.getByTestId('sample-banner')).toHaveCount(0);
  } finally {
    for (const c of children) c.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
});

test('ten known libraries: the first render of the Location section, measured', async ({ page, host }) => {
  await page.goto(host.url);
  // Each new library opens and joins the known ones (ten at most): the open one is not listed again.
  for (let i = 1; i <= 10; i++) await command(page, 'create_library', { parent: join(host.home, 'Libraries'), name: `Films ${i}` });
  const status = await command<{ known: unknown[] }>(page, 'library_status', {});
  expect(status.known).toHaveLength(10);
  await page.reload();
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  const started = Date.now();
  await sectionList(page).getByRole('button', { name: 'Location', exact: true }).click();
  await expect(card(page).getByTestId('library-known')).toHaveCount(9);
  // Reported, never asserted: the figure depends on the machine.
  console.log(`first render of the Location section with 10 known libraries: ${Date.now() - started} ms`);
});

// Settings → Posters, Imported data, Import profiles and Links of works on the loopback host with the
// real core: every change read back from the library's config.json.
import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Host } from './host';
import { call, callLog, sent } from './work-fixture';

const library = (host: Host) => join(host.home, '.local/share/Reelhaven Data/library');
const stored = (host: Host, expression: string): unknown =>
  JSON.parse(
    execFileSync('python3', ['-c', `import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(${expression}))`, join(library(host), 'config.json')], {
      encoding: 'utf8',
    }),
  );

async function openSection(page: Page, host: Host, section: string, heading: string): Promise<void> {
  await page.goto(host.url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator(`[data-section="${section}"]`).click();
  await expect(page.getByRole('heading', { name: heading, exact: true })).toBeVisible();
}

async function importConfig(page: Page, change: Record<string, unknown>): Promise<void> {
  const config = (await call<{ import: Record<string, unknown> }>(page, 'get_library_config', {})).import;
  await call(page, 'set_import_config', { import: { ...config, ...change } });
}

test('poster flags land in config.json; a refused save keeps the box as ticked with the error', async ({ page, host }) => {
  await openSection(page, host, 'posters', 'Flags on posters');
  const lent = page.getByRole('checkbox', { name: 'Lent' });
  await expect(lent).toBeChecked();
  await lent.uncheck();
  await expect.poll(() => stored(host, 'd["posterFlags"]')).toEqual({ series: true, editionCount: true, watched: true, lent: false });

  // A folder where the save takes its lock makes every save fail.
  const lock = join(library(host), '.config.json.lock');
  rmSync(lock, { force: true });
  mkdirSync(lock);
  const watched = page.getByRole('checkbox', { name: 'Watched' });
  await watched.uncheck();
  await expect(page.getByRole('alert')).toHaveText('A file could not be read or written.');
  await expect(watched).not.toBeChecked();
  expect(stored(host, 'd["posterFlags"]["watched"]')).toBe(true);
});

test('a stored cast limit of 30 is offered among 10, 20, 50 and All; All stores null', async ({ page, host }) => {
  await page.goto(host.url);
  await importConfig(page, { castLimit: 30 });
  await openSection(page, host, 'importedData', 'Imported data');
  const limit = page.locator('#cast-limit');
  await expect(limit).toHaveValue('30');
  expect(await limit.locator('option').allTextContents()).toEqual(['The first 10', 'The first 20', 'The first 30', 'The first 50', 'All']);
  await limit.selectOption('all');
  await expect.poll(() => stored(host, 'd["import"]["castLimit"]')).toBeNull();
});

test('profile editor: one source or a blank name cannot be saved; a removed source takes its exceptions', async ({ page, host }) => {
  await page.goto(host.url);
  const profile = {
    id: 'p1',
    name: 'Classics',
    kind: 'movie',
    sources: ['tmdb', 'wikidata'],
    firsts: [{ field: 'overview', source: 'wikidata' }],
  };
  await importConfig(page, { profiles: [profile] });
  await openSection(page, host, 'profiles', 'Import profiles');
  const item = page.locator('[data-profile="p1"]');
  await expect(item).toContainText('Classics');
  await expect(item).toContainText('Movies');
  await expect(item).toContainText('Overview: wikidata (not installed) first');
  await item.getByRole('button', { name: 'Edit' }).click();

  const save = page.getByRole('button', { name: 'Save the profile' });
  const fields = page.getByRole('combobox', { name: 'An exception for a field…' });
  await expect(save).toBeEnabled();
  expect(await fields.locator('option').allTextContents()).not.toContain('Seasons and episodes');
  expect(await fields.locator('option').allTextContents()).not.toContain('Identifiers');
  await page.locator('#profile-kind').selectOption('series');
  expect(await fields.locator('option').allTextContents()).toContain('Seasons and episodes');

  await page.locator('#profile-name').fill('   ');
  await expect(save).toBeDisabled();
  await page.locator('#profile-name').fill('Classics 2');
  await expect(save).toBeEnabled();

  await page.getByRole('button', { name: 'Remove: wikidata (not installed)' }).click();
  await expect(page.locator('[data-field="overview"]')).toHaveCount(0);
  await expect(save).toBeDisabled();
  await page.getByRole('button', { name: 'Cancel' }).click();
  expect(stored(host, 'd["import"]["profiles"]')).toEqual([profile]);
});

test('links: removing the seven defaults stores one entry not completed; Default sites stores []', async ({ page, host }) => {
  await openSection(page, host, 'links', 'Links of works');
  const rows = page.locator('[data-site-row]');
  await expect(rows).toHaveCount(7);
  await expect(page.getByRole('button', { name: 'Default sites' })).toHaveCount(0);
  for (let left = 7; left > 0; left--) {
    await rows.first().getByRole('button', { name: /^Remove: / }).click();
    await expect(rows).toHaveCount(left - 1);
  }
  await expect(page.getByTestId('no-site')).toHaveText('No site chosen: “Complete the links” adds nothing.');
  expect(stored(host, 'd["import"]["links"]')).toEqual([{ site: 'tmdb', complete: false }]);

  await page.getByRole('button', { name: 'Default sites' }).click();
  await expect(rows).toHaveCount(7);
  await expect.poll(() => stored(host, 'd["import"]["links"]')).toEqual([]);
});

test('links: the arrow keys and a drag move a site; the picker adds one', async ({ page, host }) => {
  await openSection(page, host, 'links', 'Links of works');
  const log = callLog(page);
  const order = () => page.locator('[data-site-row]').evaluateAll((els) => els.map((el) => (el as HTMLElement).dataset.site));
  await page.getByRole('button', { name: 'Move: TMDB', exact: true }).press('ArrowDown');
  await expect.poll(order).toEqual(['imdb', 'tmdb', 'tvdb', 'wikidata', 'letterboxd', 'rottentomatoes', 'metacritic']);
  await expect(page.getByRole('button', { name: 'Move: TMDB', exact: true })).toBeFocused();
  // The first site pressed up does not move and saves nothing.
  await page.getByRole('button', { name: 'Move: IMDb', exact: true }).press('ArrowUp');
  expect(sent(log, 'set_import_config')).toHaveLength(1);

  const handle = page.getByRole('button', { name: 'Move: Metacritic', exact: true });
  const target = await page.locator('[data-site="tvdb"]').boundingBox();
  const box = await handle.boundingBox();
  if (!box || !target) throw new Error('no boxes');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  // Less than four pixels does nothing.
  await page.mouse.move(box.x + box.width / 2 + 2, box.y + box.height / 2 + 1);
  await page.mouse.up();
  expect(sent(log, 'set_import_config')).toHaveLength(1);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 40, target.y + target.height / 2, { steps: 5 });
  await page.mouse.up();
  await expect.poll(order).toEqual(['imdb', 'tmdb', 'metacritic', 'tvdb', 'wikidata', 'letterboxd', 'rottentomatoes']);

  const picker = page.getByRole('combobox', { name: 'Add a site…' });
  await picker.fill('allocin');
  await picker.press('Enter');
  await expect.poll(order).toHaveLength(8);
  expect(stored(host, '[l["site"] for l in d["import"]["links"]]')).toEqual([
    'imdb', 'tmdb', 'metacritic', 'tvdb', 'wikidata', 'letterboxd', 'rottentomatoes', 'allocine',
  ]);
});

test('with data language de-DE the picker lists the international sites, then the German ones, then the rest by name', async ({
  page,
  host,
}) => {
  await page.goto(host.url);
  await importConfig(page, { language: 'de-DE' });
  await openSection(page, host, 'links', 'Links of works');
  await page.getByRole('combobox', { name: 'Add a site…' }).focus();
  const groups = page.getByRole('listbox', { name: 'Add a site…' }).getByRole('group');
  const names = await groups.evaluateAll((els) => els.map((el) => el.getAttribute('aria-label') ?? ''));
  expect(names.slice(0, 2)).toEqual(['International', 'Germany']);
  const rest = names.slice(2);
  expect(rest).toEqual([...rest].sort(new Intl.Collator('en').compare));
  // The chosen sites are left out.
  await expect(groups.first().getByRole('option', { name: 'IMDb' })).toHaveCount(0);
  await expect(groups.first().getByRole('option', { name: 'Trakt' })).toHaveCount(1);
  await page.keyboard.press('Escape');
  await expect(page.getByRole('listbox', { name: 'Add a site…' })).toHaveCount(0);
});

// The welcome of a first run on the loopback host with the real core.
import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { commandLog, expect, serve, settingsFile, test } from './host';

const firstRun = { RVH_FIRST_RUN: '1' };
// Neither forced nor planted: a first run only because settings.json is missing.
const unforced = { RVH_FIRST_RUN: '' };

const welcome = (page: Page) => page.getByRole('dialog').filter({ has: page.locator('#welcome-title') });
const title = (page: Page) => page.locator('#welcome-title');
const button = (page: Page, name: string) => welcome(page).getByRole('button', { name, exact: true });

function languages(page: Page, list: string[]): Promise<void> {
  return page.addInitScript((l) => Object.defineProperty(navigator, 'languages', { get: () => l }), list);
}

const defaultLibrary = (home: string) => join(home, '.local/share/Reelhaven Data/library');
const pythonJson = (file: string, expression: string) =>
  execFileSync('python3', ['-c', `import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(${expression}))`, file], {
    encoding: 'utf8',
  }).trim();

test.describe('the interface language of a first run', () => {
  test.use({ hostEnv: firstRun });

  for (const [browser, lang, heading] of [
    [['de-CH', 'en'], 'de', 'Willkommen bei Reelhaven'],
    [['es-ES'], 'en', 'Welcome to Reelhaven'],
  ] as const) {
    test(`browser languages ${browser.join(', ')}: ${lang}`, async ({ page, host }) => {
      await languages(page, [...browser]);
      const log = commandLog(page);
      await page.goto(host.url);
      await expect(title(page)).toHaveText(heading);
      await expect(page.locator('html')).toHaveAttribute('lang', lang);
      await expect(title(page)).toBeFocused();
      const saved = log.filter((c) => c.cmd === 'set_ui_language').map((c) => c.body.language);
      expect(saved).toEqual(lang === 'en' ? [] : [lang]);
      // The language was set before the welcome asked for anything of its own.
      if (lang !== 'en') {
        const order = log.map((c) => c.cmd);
        expect(order.indexOf('set_ui_language')).toBeLessThan(order.indexOf('system_country'));
      }
    });
  }
});

test.describe('the stored step', () => {
  test.use({ hostEnv: firstRun });

  for (const [stored, shown] of [
    ['7', 'Step 1 of 6'],
    ['2.5', 'Step 1 of 6'],
    ['x', 'Step 1 of 6'],
    ['4', 'Step 5 of 6'],
  ] as const) {
    test(`"${stored}" in session storage: ${shown}, and the key is gone`, async ({ page, host }) => {
      await page.goto(host.url);
      await expect(title(page)).toBeVisible();
      await page.evaluate((v) => sessionStorage.setItem('rvh-welcome-step', v), stored);
      const log = commandLog(page);
      await page.reload();
      await expect(welcome(page).getByText(shown, { exact: true })).toBeVisible();
      expect(await page.evaluate(() => sessionStorage.getItem('rvh-welcome-step'))).toBeNull();
      // A valid step resumes without asking whether a welcome is needed.
      expect(log.some((c) => c.cmd === 'welcome_needed')).toBe(stored !== '4');
    });
  }
});

test.describe('the library step', () => {
  test.use({ hostEnv: firstRun });

  test('a cancelled dialog does nothing; a chosen folder gets a "Reelhaven" library and the welcome goes on at step 3', async ({
    page,
    host,
  }) => {
    const parent = join(host.home, 'Films');
    mkdirSync(parent);
    const log = commandLog(page);
    await page.goto(host.url);
    await button(page, 'Next').click();
    await expect(title(page)).toHaveText('Your library');
    await expect(page.getByTestId('welcome-library')).toContainText('Default library, on this computer');
    await expect(page.getByTestId('welcome-library')).toContainText(defaultLibrary(host.home));

    page.once('dialog', (d) => void d.dismiss());
    await button(page, 'Create it in another folder…').click();
    await expect(button(page, 'Next')).toBeEnabled();
    expect(log.some((c) => c.cmd === 'create_library')).toBe(false);

    page.once('dialog', (d) => {
      expect(d.message()).toBe('Folder to create the library in');
      void d.accept(parent);
    });
    await button(page, 'Create it in another folder…').click();
    await expect(welcome(page).getByText('Step 3 of 6', { exact: true })).toBeVisible();
    await expect(title(page)).toHaveText('Language of the data');
    expect(log.find((c) => c.cmd === 'create_library')?.body).toEqual({ parent, name: 'Reelhaven' });
    const db = join(parent, 'Reelhaven', 'catalog.db');
    expect(existsSync(db)).toBe(true);
    expect(execFileSync('sqlite3', [db, 'PRAGMA integrity_check;'], { encoding: 'utf8' }).trim()).toBe('ok');
    await button(page, 'Back').click();
    await expect(page.getByTestId('welcome-library')).toContainText(join(parent, 'Reelhaven'));
  });
});

async function toLinks(page: Page, dataLanguage?: string): Promise<void> {
  await button(page, 'Next').click();
  await button(page, 'Next').click();
  await expect(title(page)).toHaveText('Language of the data');
  if (dataLanguage) await welcome(page).getByLabel('Language of the data').selectOption(dataLanguage);
  await button(page, 'Next').click();
  await expect(title(page)).toHaveText('Links and sources');
}

const sites = (page: Page) =>
  page
    .getByTestId('welcome-sites')
    .locator('input[type=checkbox]')
    .evaluateAll((boxes) => boxes.map((b) => [(b as HTMLInputElement).dataset.site, (b as HTMLInputElement).checked]));

const defaults = ['tmdb', 'imdb', 'tvdb', 'wikidata', 'letterboxd', 'rottentomatoes', 'metacritic'];

test.describe('links step in France', () => {
  test.use({ hostEnv: { ...firstRun, LANG: 'fr_FR.UTF-8', LC_ALL: '', LC_MESSAGES: '' } });

  test('the seven defaults, then Allociné, Unifrance and SensCritique, all ticked', async ({ page, host }) => {
    await page.goto(host.url);
    await toLinks(page);
    await expect(page.getByTestId('welcome-sites').locator('legend')).toHaveText(/Suggested, and sites of France/);
    expect(await sites(page)).toEqual([...defaults, 'allocine', 'unifrance', 'senscritique'].map((s) => [s, true]));
  });
});

test.describe('links step without a known country', () => {
  test.use({ hostEnv: { ...firstRun, LANG: 'en_ZZ.UTF-8', LC_ALL: '', LC_MESSAGES: '' } });

  test('data language de-DE: the six German sites, the three most used ticked; none ticked stores one incomplete entry', async ({
    page,
    host,
  }) => {
    await page.goto(host.url);
    await toLinks(page, 'de-DE');
    const german = ['filmportal', 'ofdb', 'moviepilot', 'filmdienst', 'synchronkartei', 'cinema_de'];
    expect(await sites(page)).toEqual([
      ...defaults.map((s) => [s, true]),
      ...german.map((s, i) => [s, i < 3]),
    ]);
    for (const box of await page.getByTestId('welcome-sites').locator('input').all()) await box.uncheck();
    const log = commandLog(page);
    await button(page, 'Next').click();
    await expect(title(page)).toHaveText('Updates');
    const config = join(defaultLibrary(host.home), 'config.json');
    expect(JSON.parse(pythonJson(config, "d['import']['links']"))).toEqual([{ site: 'tmdb', complete: false }]);
    expect(pythonJson(config, "d['import']['language']")).toBe('"de-DE"');
    expect(log.map((c) => c.cmd)).toEqual(['set_import_config']);

    // An unchanged updates step saves nothing.
    log.length = 0;
    await button(page, 'Next').click();
    await expect(title(page)).toHaveText('All set');
    // The begin step reads whether a sample is offered; nothing is saved.
    expect(log.filter((c) => c.cmd !== 'sample_status')).toEqual([]);

    // Back on the links step through Skip, the empty choice stays empty.
    await button(page, 'Back').click();
    await button(page, 'Back').click();
    await button(page, 'Back').click();
    await button(page, 'Skip').click();
    await expect(title(page)).toHaveText('Links and sources');
    expect((await sites(page)).filter(([, on]) => on)).toEqual([]);
  });
});

test.describe('closing the welcome', () => {
  test('the close button writes settings.json, and the next start shows no welcome', async ({ page }) => {
    const home = mkdtempSync(join(tmpdir(), 'rvh-welcome-'));
    try {
      let { child, url } = await serve(home, unforced);
      await page.goto(url);
      await expect(title(page)).toHaveText('Welcome to Reelhaven');
      expect(existsSync(settingsFile(home))).toBe(false);
      await welcome(page).getByRole('button', { name: 'Close the welcome' }).click();
      await expect(welcome(page)).toHaveCount(0);
      expect(existsSync(settingsFile(home))).toBe(true);
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));

      ({ child, url } = await serve(home, unforced));
      await page.goto(url);
      await expect(page.getByTestId('library-empty')).toBeVisible();
      await expect(welcome(page)).toHaveCount(0);
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });

  test('when settings.json cannot be written, the welcome stays open with the error', async ({ page }) => {
    const home = mkdtempSync(join(tmpdir(), 'rvh-welcome-'));
    // The settings folder is a file: nothing can be written in it.
    mkdirSync(join(home, '.config'), { recursive: true });
    writeFileSync(join(home, '.config', 'com.reelhaven.desktop'), '');
    const { child, url } = await serve(home, unforced);
    try {
      await page.goto(url);
      await expect(title(page)).toHaveText('Welcome to Reelhaven');
      await welcome(page).getByRole('button', { name: 'Close the welcome' }).click();
      await expect(welcome(page).getByRole('alert')).toHaveText('A file could not be read or written.');
      await expect(title(page)).toHaveText('Welcome to Reelhaven');
      await expect(button(page, 'Next')).toBeEnabled();
    } finally {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
      rmSync(home, { recursive: true, force: true });
    }
  });
});

test.describe('the begin step', () => {
  test.use({ hostEnv: firstRun });

  test('the import hint word for word; "Import my collection" ends the welcome on Settings → Import', async ({ page, host }) => {
    await page.goto(host.url);
    await expect(title(page)).toBeVisible();
    await page.evaluate(() => sessionStorage.setItem('rvh-welcome-step', '5'));
    await page.reload();
    await expect(title(page)).toHaveText('All set');
    await expect(button(page, 'Next')).toHaveCount(0);
    await expect(button(page, 'Skip')).toHaveCount(0);
    const choice = welcome(page).getByRole('button', { name: /^Import my collection/ });
    await expect(choice).toContainText('From a spreadsheet, DVD Profiler, CLZ, Letterboxd or another catalog.');
    const log = commandLog(page);
    await choice.click();
    await expect(welcome(page)).toHaveCount(0);
    expect(log.map((c) => c.cmd)).toContain('finish_welcome');
    await expect(page.locator('[aria-current="page"][data-section="import"]')).toHaveCount(1);
  });
});

test.describe('the begin step of a build without a sample', () => {
  test.use({ hostEnv: firstRun });

  test('offers no sample library, nor does the sidebar', async ({ page, host }) => {
    await page.goto(host.url);
    await expect(title(page)).toBeVisible();
    await page.evaluate(() => sessionStorage.setItem('rvh-welcome-step', '5'));
    await page.reload();
    await expect(title(page)).toHaveText('All set');
    await expect(welcome(page).getByRole('button', { name: /^Import my collection/ })).toBeVisible();
    await expect(welcome(page).getByRole('button', { name: /sample library/ })).toHaveCount(0);
    await welcome(page).getByRole('button', { name: /^Start with an empty library/ }).click();
    await expect(welcome(page)).toHaveCount(0);
    await expect(page.getByRole('navigation', { name: 'Main' })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Sample library', exact: true })).toHaveCount(0);
  });
});

test.describe('the begin step of a build with a sample address', () => {
  test.use({ hostEnv: { ...firstRun, RVH_SAMPLE_URL: 'http://127.0.0.1:9/sample/index.json' } });

  test('offers the sample library', async ({ page, host }) => {
    await page.goto(host.url);
    await expect(title(page)).toBeVisible();
    await page.evaluate(() => sessionStorage.setItem('rvh-welcome-step', '5'));
    await page.reload();
    await expect(welcome(page).getByRole('button', { name: /^Explore the sample library/ })).toBeVisible();
  });
});

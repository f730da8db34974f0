import type { Page, Route } from '@playwright/test';
import { expect, test } from './shell-core';

const html = (page: Page) => page.locator('html');
const nav = (page: Page, name: string) => page.getByRole('navigation').getByRole('button', { name, exact: true });
const current = (page: Page) => page.getByRole('navigation', { name: 'Main' }).locator('[aria-current="page"]');
const record = (code: string) => JSON.stringify({ code, message: 'native words', issues: [] });

test.describe('first frame and settings answer', () => {
  test.use({ settings: { theme: 'light' } });

  for (const [remembered, first] of [
    ['wood', 'wood'],
    ['sepia', 'dark'],
    [null, 'dark'],
  ] as const) {
    test(`remembered theme ${remembered}: first frame ${first}, then the saved theme`, async ({ page, core }) => {
      await page.addInitScript((value) => {
        if (value === null) localStorage.removeItem('rvh-theme');
        else localStorage.setItem('rvh-theme', value);
      }, remembered);
      let release = () => {};
      const held = new Promise<void>((r) => (release = r));
      await page.route('**/invoke/get_settings', async (route) => {
        await held;
        await route.continue();
      });
      await page.goto(core.url);
      await expect(html(page)).toHaveAttribute('data-theme', first);
      // Nothing but the background until the start sequence has ended.
      await expect(page.locator('.shell')).toHaveCount(0);
      release();
      await expect(html(page)).toHaveAttribute('data-theme', 'light');
      await expect(html(page)).toHaveAttribute('data-scheme', 'light');
      expect(await page.evaluate(() => localStorage.getItem('rvh-theme'))).toBe('light');
    });
  }
});

test.describe('a settings answer applies language, theme and backdrop opacity', () => {
  test.use({ settings: { uiLanguage: 'fr', theme: 'light', backdropOpacity: 12 } });

  test('French, light, opacity held at 10 %', async ({ page, core }) => {
    await core.start(page);
    await expect(html(page)).toHaveAttribute('lang', 'fr');
    await expect(html(page)).toHaveAttribute('data-theme', 'light');
    await expect(nav(page, 'Bibliothèque')).toBeVisible();
    await expect(nav(page, 'Paramètres')).toBeVisible();
    const opacity = await page.evaluate(() => document.documentElement.style.getPropertyValue('--backdrop-opacity'));
    expect(opacity).toBe('0.1');
  });
});

test.describe('a failing get_settings', () => {
  test.use({ settings: { uiLanguage: 'de', theme: 'light' } });

  test('still shows the layout, in English and the remembered theme, with the failure in place and the events subscribed', async ({
    page,
    core,
  }) => {
    await page.addInitScript(() => localStorage.setItem('rvh-theme', 'darkwood'));
    await page.route('**/invoke/get_settings', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: record('settings.invalid') }),
    );
    const events = page.waitForRequest('**/events');
    await core.start(page);
    await expect(nav(page, 'Library')).toBeVisible();
    await expect(html(page)).toHaveAttribute('lang', 'en');
    await expect(html(page)).toHaveAttribute('data-theme', 'darkwood');
    await expect(page.getByRole('alert').filter({ hasText: 'The settings could not be loaded' })).toContainText(
      'The settings file is invalid.',
    );
    await events;
  });
});

test.describe('library unavailable', () => {
  const status = (isDefault: boolean) => ({
    current: { path: '/media/usb/Films', name: 'Films', isDefault },
    unavailable: 'library.missing',
    known: [],
    defaultPath: '/home/me/Reelhaven',
    sample: null,
    copiesBeside: [],
  });

  test('the card, its reason, and its two actions', async ({ page, core }) => {
    await page.route('**/invoke/library_status', (route) => route.fulfill({ json: status(false) }));
    const opened: unknown[] = [];
    let answer: (route: Route) => Promise<void> = (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: record('library.not_a_library') });
    await page.route('**/invoke/open_library', async (route) => {
      opened.push(route.request().postDataJSON());
      await answer(route);
    });
    await core.start(page);
    await expect(page.getByRole('heading', { name: 'The library could not be opened' })).toBeVisible();
    await expect(page.getByText('/media/usb/Films')).toBeVisible();
    await expect(page.getByRole('alert').first()).toHaveText('The folder of this library was not found.');
    await expect(page.getByText('On an external disk? Plug it in, then try again.')).toBeVisible();

    await page.getByRole('button', { name: 'Try again' }).click();
    await expect(page.getByRole('alert').nth(1)).toHaveText('This folder holds no Reelhaven library (no catalog.db file).');
    await expect(page.getByRole('button', { name: 'Try again' })).toBeEnabled();

    answer = (route) => route.fulfill({ json: status(true) });
    const reloaded = page.waitForEvent('load');
    await page.getByRole('button', { name: 'Open the default library' }).click();
    await reloaded;
    expect(opened).toEqual([{ path: '/media/usb/Films' }, { path: '/home/me/Reelhaven' }]);
  });

  test('no default-library button when the failed library is the default one', async ({ page, core }) => {
    await page.route('**/invoke/library_status', (route) => route.fulfill({ json: status(true) }));
    await core.start(page);
    await expect(page.getByRole('button', { name: 'Try again' })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Open the default library' })).toHaveCount(0);
  });
});

test.describe('router history', () => {
  test('three steps, back twice, a new step: forward entries gone', async ({ page, core }) => {
    await core.start(page);
    for (const name of ['Diary', 'Statistics', 'Watchlist']) await nav(page, name).click();
    await page.keyboard.press('Alt+ArrowLeft');
    await expect(current(page)).toHaveText('Statistics');
    await page.keyboard.press('Alt+ArrowLeft');
    await expect(current(page)).toHaveText('Diary');
    await nav(page, 'Settings').click();
    await page.keyboard.press('Alt+ArrowRight');
    await expect(current(page)).toHaveText('Settings');
    await page.goBack();
    await expect(current(page)).toHaveText('Diary');
    await page.keyboard.press('Alt+ArrowRight');
    await expect(current(page)).toHaveText('Settings');
  });

  test('going to the current route adds no entry; Alt with Ctrl is not the shortcut', async ({ page, core }) => {
    await core.start(page);
    await nav(page, 'Diary').click();
    await nav(page, 'Diary').click();
    await page.keyboard.press('Control+Alt+ArrowLeft');
    await expect(current(page)).toHaveText('Diary');
    await page.keyboard.press('Alt+ArrowLeft');
    await expect(current(page)).toHaveText('Library');
  });

  test('entries of an earlier page load do nothing after a reload', async ({ page, core }) => {
    await core.start(page);
    await nav(page, 'Diary').click();
    await nav(page, 'Statistics').click();
    await page.reload();
    await expect(current(page)).toHaveText('Library');
    await page.keyboard.press('Alt+ArrowLeft');
    await expect(current(page)).toHaveText('Library');
  });
});

test.describe('the four themes', () => {
  for (const theme of ['dark', 'light', 'wood', 'darkwood']) {
    test.describe(theme, () => {
      test.use({ settings: { theme } });
      test(`screenshot of ${theme}`, async ({ page, core }, info) => {
        // A few categories and a running fingerprint show more of the theme than an empty library.
        await page.route('**/invoke/reference_data', (route) =>
          route.fulfill({
            json: {
              languages: [],
              languageVariants: [],
              genres: [],
              tags: [],
              categories: [
                { id: 'c1', name: 'Films', parentId: null, position: 0, createdAt: 0, updatedAt: 0 },
                { id: 'c2', name: 'Film noir', parentId: 'c1', position: 0, createdAt: 0, updatedAt: 0 },
                { id: 'c3', name: 'Series', parentId: null, position: 1, createdAt: 0, updatedAt: 0 },
              ],
            },
          }),
        );
        await page.route('**/invoke/hash_jobs', (route) =>
          route.fulfill({ json: [{ id: 'j1', fileId: 'f1', fileName: 'The Third Man (1949).mkv', done: 42, total: 100 }] }),
        );
        await core.start(page);
        await expect(html(page)).toHaveAttribute('data-theme', theme);
        await nav(page, 'Films').click();
        await nav(page, 'Film noir').click();
        await page.screenshot({ path: info.outputPath(`theme-${theme}.png`) });
        const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        expect(bg).toBe({ dark: 'rgb(17, 19, 23)', light: 'rgb(239, 234, 223)', wood: 'rgb(28, 20, 15)', darkwood: 'rgb(17, 19, 23)' }[theme]);
      });
    });
  }
});

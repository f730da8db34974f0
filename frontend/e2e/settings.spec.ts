// The settings page on the loopback host with the real core: its sections, General and About.
import type { Page } from '@playwright/test';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { commandLog, expect, settingsFile, test, type Host, type SentCommand } from './host';

const nav = (page: Page, name: string) => page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true });
const sectionList = (page: Page) => page.getByRole('navigation', { name: 'Settings' });
const picker = (page: Page) => page.getByLabel('Section', { exact: true });
const field = (page: Page, id: string) => page.locator(`#${id}`);
const stored = (host: Host) => JSON.parse(readFileSync(settingsFile(host.home), 'utf8')) as Record<string, unknown>;

const names = (log: SentCommand[]) => log.map((c) => c.cmd);

async function openSettings(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  await nav(page, 'Settings').click();
  await expect(page.getByRole('heading', { name: 'General' })).toBeVisible();
}

async function section(page: Page, name: string): Promise<void> {
  await sectionList(page).getByRole('button', { name, exact: true }).click();
}

test.describe('sections', () => {
  test('at 1000 px the picker replaces the list and shows About; the sidebar returns to the last section', async ({
    page,
    host,
  }) => {
    await page.setViewportSize({ width: 1000, height: 800 });
    await openSettings(page, host);
    await expect(sectionList(page)).toBeHidden();
    await picker(page).selectOption('about');
    await expect(picker(page)).toHaveValue('about');
    await expect(page.getByRole('heading', { name: 'About', exact: true })).toBeVisible();
    await expect(picker(page).locator('optgroup')).toHaveCount(5);
    await expect(picker(page).locator('option')).toHaveCount(16);

    await page.setViewportSize({ width: 1280, height: 800 });
    await expect(picker(page)).toBeHidden();
    await nav(page, 'Library').click();
    await nav(page, 'Settings').click();
    await expect(sectionList(page).locator('[aria-current="page"]')).toHaveText('About');
    await expect(page.getByRole('heading', { name: 'About', exact: true })).toBeVisible();
    // Every section draws something, and a reload starts again at General.
    await section(page, 'Import');
    await expect(page.locator('[data-settings-section="import"]')).not.toBeEmpty();
    await page.reload();
    await nav(page, 'Settings').click();
    await expect(sectionList(page).locator('[aria-current="page"]')).toHaveText('General');
  });
});

test.describe('General', () => {
  test('the background slider shows only in the light theme, at 5 when never set, and sends on release', async ({ page, host }) => {
    await openSettings(page, host);
    await expect(field(page, 'theme')).toHaveValue('dark');
    await expect(field(page, 'backdrop-opacity')).toHaveCount(0);
    await field(page, 'theme').selectOption('light');
    await expect(field(page, 'backdrop-opacity')).toHaveValue('5');
    await expect(page.getByTestId('backdrop-value')).toHaveText('5%');
    // The theme's rule: light turns the cover frame off.
    await expect(field(page, 'cover-frame')).toHaveValue('off');

    const log = commandLog(page);
    const slider = field(page, 'backdrop-opacity');
    await slider.focus();
    await slider.evaluate((el: HTMLInputElement) => {
      el.value = '8';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await expect(page.getByTestId('backdrop-value')).toHaveText('8%');
    expect(names(log)).toEqual([]);
    await slider.evaluate((el: HTMLInputElement) => el.dispatchEvent(new Event('change', { bubbles: true })));
    await expect.poll(() => stored(host).backdropOpacity).toBe(8);
    expect(names(log)).toEqual(['set_backdrop_opacity']);
    await field(page, 'theme').selectOption('wood');
    await expect(field(page, 'backdrop-opacity')).toHaveCount(0);
  });

  test('second and third titles are stored in order; None as second clears both', async ({ page, host }) => {
    await openSettings(page, host);
    await expect(field(page, 'second-title')).toHaveValue('original');
    await field(page, 'second-title').selectOption('de');
    await expect.poll(() => stored(host).secondaryTitles).toEqual(['de']);
    await expect(field(page, 'third-title').locator('option[value="de"]')).toHaveCount(0);
    await field(page, 'third-title').selectOption('original');
    await expect.poll(() => stored(host).secondaryTitles).toEqual(['de', 'original']);
    await field(page, 'second-title').selectOption('none');
    await expect.poll(() => stored(host).secondaryTitles).toEqual([]);
    await expect(field(page, 'third-title')).toHaveCount(0);
  });

  test('a change made while another is saved is ignored', async ({ page, host }) => {
    await openSettings(page, host);
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    await page.route('**/invoke/set_theme', async (route) => {
      await held;
      await route.continue();
    });
    const log = commandLog(page);
    await field(page, 'theme').selectOption('light');
    await expect(field(page, 'wishlist-menu')).toBeDisabled();
    // Straight through the page's script: a disabled control would refuse the hand.
    await field(page, 'wishlist-menu').evaluate((el: HTMLSelectElement) => {
      el.value = 'off';
      el.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await expect(field(page, 'wishlist-menu')).toHaveValue('on');
    release();
    await expect(field(page, 'wishlist-menu')).toBeEnabled();
    expect(names(log)).toEqual(['set_theme']);
    expect(stored(host).theme).toBe('light');
    expect(stored(host).wishlistMenu ?? null).toBeNull();
  });

  test('a failed save shows its text under the card and the field keeps the stored value', async ({ page, host }) => {
    await openSettings(page, host);
    // A file where the settings folder was: the save cannot write, whoever runs the test.
    const folder = join(host.home, '.config', 'com.reelhaven.desktop');
    rmSync(folder, { recursive: true, force: true });
    writeFileSync(folder, '');
    await field(page, 'added-images').selectOption('original');
    await expect(page.getByRole('alert')).toHaveText('A file could not be read or written.');
    await expect(field(page, 'added-images')).toHaveValue('lighter');
    await expect(field(page, 'added-images')).toBeEnabled();
  });
});

// A handler for web addresses in the test's own data folder, which writes each address it is given.
function urlRecorder(home: string): () => string[] {
  const record = join(home, 'opened.txt');
  const script = join(home, 'open-url.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const apps = join(home, '.local/share/applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'rvh-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(home, '.config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=rvh-test-browser.desktop\nx-scheme-handler/http=rvh-test-browser.desktop\n',
  );
  return () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n') : []);
}

test.describe('About', () => {
  // No other program for web pages than the recorder.
  test.use({ hostEnv: { XDG_DATA_DIRS: mkdtempSync(join(tmpdir(), 'rvh-no-apps-')) } });

  for (const [version, beta] of [
    [null, true],
    ['1.0.0', false],
  ] as const) {
    test(`version ${version ?? 'of the build'}: ${beta ? 'with' : 'without'} the beta line`, async ({ page, host }) => {
      if (version) {
        await page.route('**/invoke/plugin*version', (route) =>
          route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(version) }),
        );
      }
      await openSettings(page, host);
      await section(page, 'About');
      await expect(page.getByTestId('about-version')).toHaveText(`Version ${version ?? '0.9.0-beta.19'}`);
      await expect(page.getByText('A beta version: thank you for trying it.')).toHaveCount(beta ? 1 : 0);
    });
  }

  for (const [language, terms, opened] of [
    ['de', 'Nutzungsbedingungen ↗', `${process.env.VITE_RVH_WEBSITE}/en/terms/`],
    ['fr', 'Conditions d’utilisation ↗', `${process.env.VITE_RVH_WEBSITE}/fr/terms/`],
  ] as const) {
    test(`in ${language}, the terms link opens ${opened}`, async ({ page, host }) => {
      test.skip(!process.env.VITE_RVH_WEBSITE, 'this build has no web site address');
      const recorded = urlRecorder(host.home);
      await openSettings(page, host);
      await field(page, 'ui-language').selectOption(language);
      await expect(page.locator('html')).toHaveAttribute('lang', language);
      await page.locator('[data-section="about"]').click();
      await page.getByRole('link', { name: terms }).click();
      await expect.poll(recorded).toEqual([opened]);
    });
  }

  test('opening the second licence closes the first', async ({ page, host }) => {
    await openSettings(page, host);
    await section(page, 'About');
    const toggles = page.getByRole('button', { name: /^(Show|Hide) the license$/ });
    await toggles.nth(0).click();
    await expect(toggles.nth(0)).toHaveAttribute('aria-expanded', 'true');
    await expect(page.locator('pre')).toHaveCount(1);
    await toggles.nth(1).click();
    await expect(toggles.nth(0)).toHaveAttribute('aria-expanded', 'false');
    await expect(toggles.nth(0)).toHaveText('Show the license');
    await expect(toggles.nth(1)).toHaveText('Hide the license');
    await expect(page.locator('pre')).toHaveCount(1);
    await expect(page.locator('pre')).toContainText('Luke Edwards');
  });

  test('"See the welcome again" opens step 1 and changes nothing stored', async ({ page, host }) => {
    await openSettings(page, host);
    await section(page, 'About');
    const before = readFileSync(settingsFile(host.home), 'utf8');
    await page.getByRole('button', { name: 'See the welcome again' }).click();
    await expect(page.locator('#welcome-title')).toHaveText('Welcome to Reelhaven');
    await expect(page.getByRole('dialog').getByText('Step 1 of 6', { exact: true })).toBeVisible();
    await expect(page.locator('#welcome-title')).toBeFocused();
    expect(readFileSync(settingsFile(host.home), 'utf8')).toBe(before);
  });
});

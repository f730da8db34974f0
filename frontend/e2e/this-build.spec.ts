// What the page promises in a build with no source of data and no address for updates, on the
// loopback host with the real core: nothing it cannot keep, and the reason where it matters.
import type { Page } from '@playwright/test';
import { expect, test } from './host';
import { call, callLog, saveWork, sent, workId } from './work-fixture';

const welcome = (page: Page) => page.getByRole('dialog').filter({ has: page.locator('#welcome-title') });
const shots = (name: string) => `${process.env.RVH_E2E_OUT ?? '/tmp/reelhaven-e2e-results'}/this-build/${name}.png`;

test.describe('the welcome', () => {
  test.use({ hostEnv: { RVH_FIRST_RUN: '1' } });

  test('names no source it lacks and offers no update check', async ({ page, host }) => {
    for (const [step, theme] of [['2', 'dark'], ['3', 'light'], ['4', 'dark']] as const) {
      await page.goto(host.url);
      await expect(page.locator('#welcome-title')).toBeVisible();
      await page.evaluate((v) => sessionStorage.setItem('rvh-welcome-step', v), step);
      await call(page, 'set_theme', { theme });
      await page.reload();
      const hint = welcome(page).getByTestId('welcome-hint');
      if (step === '2') {
        await expect(hint).toHaveText(
          'Titles, synopses and genres are imported in this language by the sources of data that have it. None is installed yet: they are added in Settings → Extensions.',
        );
      } else if (step === '3') {
        const sources = welcome(page).getByTestId('welcome-sources');
        await expect(sources).toContainText('No source of data is installed');
        await expect(sources.getByRole('checkbox')).toHaveCount(0);
        // The built-in links finder is an extension, not a source of data.
        await expect(welcome(page).getByTestId('welcome-extensions').getByRole('checkbox', { name: 'Wikidata' })).toBeVisible();
      } else {
        await expect(hint).toHaveText(
          'This build does not look for new versions: it has no address to ask. New versions come from where you got it.',
        );
        await expect(welcome(page).getByRole('checkbox')).toHaveCount(0);
      }
      for (const width of [800, 1280]) {
        await page.setViewportSize({ width, height: 800 });
        await page.screenshot({ path: shots(`welcome-${step}-${theme}-${width}`) });
      }
    }
  });
});

test('About says the build does not look for updates, and no check goes out at start', async ({ page, host }) => {
  const asked: string[] = [];
  page.on('request', (r) => {
    const url = decodeURIComponent(r.url());
    if (url.includes('/invoke/plugin:updater')) asked.push(url.slice(url.indexOf('plugin:')));
  });
  await page.goto(host.url);
  await expect(page.getByRole('navigation', { name: 'Main' })).toBeVisible();
  // The check at start would go 3 s after the page is up.
  await page.waitForTimeout(4000);
  expect(asked).toEqual(['plugin:updater|configured']);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('[data-section="about"]').click();
  await expect(page.getByTestId('updates-not-set-up')).toHaveText(
    'This build does not look for new versions: it has no address to ask. New versions come from where you got it.',
  );
  await expect(page.getByRole('button', { name: 'Check for updates' })).toHaveCount(0);
  await expect(page.getByRole('checkbox', { name: 'Check for updates at startup' })).toHaveCount(0);
  for (const theme of ['dark', 'light'])
    for (const width of [800, 1280]) {
      await call(page, 'set_theme', { theme });
      await page.setViewportSize({ width, height: 800 });
      if (width < 1050) await page.locator('#settings-section').selectOption('about');
      await page.screenshot({ path: shots(`about-${theme}-${width}`) });
    }
});

test('Settings → Import promises no matching with a source', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Heat', year: 1995 });
  await page.goto(host.url);
  const log = callLog(page);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('[data-section="import"]').click();
  await expect.poll(() => sent(log, 'sources_list').length).toBeGreaterThan(0);
  await expect(page.getByText('The movies are added to the library as the file has them.')).toBeVisible();
  await expect(page.getByText(/matched with a source/)).toHaveCount(0);
});

// Pictures of the work page for a person to look at: RVH_SHOTS=<folder> takes them, else skipped.
import type { Page } from '@playwright/test';
import { expect, test, type Host } from './host';
import { addViewings, call, editionId, importImage, openWork, png, saveEdition, saveWork, workId } from './work-fixture';

const folder = process.env.RVH_SHOTS;
const FILM = workId(1);

async function fixture(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  await saveWork(page, {
    id: FILM,
    title: 'Le Cercle rouge',
    year: 1970,
    actors: 24,
    extra: {
      runtimeMin: 140,
      aspectRatio: '1.85:1',
      certification: '12',
      certificationCountry: 'FR',
      overview:
        'Corey, fresh out of prison, crosses paths with an escaped convict and a former police marksman. Together they plan the robbery of a jewellery shop on the Place Vendôme, while a patient commissioner closes in on them. '.repeat(3),
      titles: [{ id: '0190f000-0000-7000-8000-000000000001', title: 'The Red Circle', kind: 'localized', languageCode: 'en', region: 'US' }],
      countries: ['FR', 'IT'],
      studios: ['Les Films Corona'],
      originalLanguages: ['fr'],
      releases: [
        { id: '0190f000-0000-7000-8000-000000000011', date: '1970-10-20', country: 'FR', kind: 'theatrical' },
        { id: '0190f000-0000-7000-8000-000000000012', date: '1971-05-12', country: 'US', kind: 'limited' },
      ],
      externalIds: [{ provider: 'imdb', value: 'tt0065531', label: null }],
      notes: 'Bought the restored edition in 2023.',
    },
  });
  await saveEdition(page, { id: editionId(1), work: FILM, medium: 'Blu-ray', resolution: '1080p' });
  await saveEdition(page, { id: editionId(2), work: FILM, medium: 'UHD Blu-ray', resolution: '2160p', dolbyVision: true, extra: { country: 'FR' } });
  await saveEdition(page, { id: editionId(3), work: FILM, medium: 'DVD', extra: { ownership: 'lent', lentTo: 'Marc', lentOn: '2024-05-02' } });
  await importImage(page, host, { work: FILM }, 'poster', png(400, 600, [170, 40, 40], [30, 30, 60]), 'poster.png');
  await importImage(page, host, { work: FILM }, 'backdrop', png(1280, 720, [90, 110, 140], [40, 30, 30]), 'backdrop.png');
  await addViewings(page, FILM, 3);
  await call(page, 'set_watchlist', { id: FILM, entry: { addedOn: '2024-03-01', editionId: editionId(2) } });
}

for (const theme of ['dark', 'light', 'wood', 'darkwood']) {
  test(`work page pictures in the ${theme} theme`, async ({ page, host }) => {
    test.skip(!folder, 'RVH_SHOTS is not set');
    await fixture(page, host);
    await call(page, 'set_theme', { theme });
    await openWork(page, host, FILM);
    await page.waitForTimeout(400);
    await page.screenshot({ path: `${folder}/work-${theme}.png` });
    await page.locator('.screen.scroll').evaluate((el) => el.scrollTo(0, 800));
    await page.waitForTimeout(200);
    await page.screenshot({ path: `${folder}/work-${theme}-lower.png` });
    if (theme !== 'dark' && theme !== 'light') return;
    await page.getByRole('button', { name: 'Show all 24 actors' }).click();
    await page.screenshot({ path: `${folder}/work-${theme}-cast.png` });
    await page.keyboard.press('Escape');
    await page.getByTestId('viewings').getByRole('button').first().click();
    await page.waitForTimeout(200);
    await page.screenshot({ path: `${folder}/work-${theme}-viewing.png` });
    await page.keyboard.press('Escape');
    await page.getByTestId('personal').getByRole('button', { name: '+ Log a viewing' }).click();
    await page.screenshot({ path: `${folder}/work-${theme}-log.png` });
    await page.keyboard.press('Escape');
    await page.locator('.screen.scroll').evaluate((el) => el.scrollTo(0, 0));
    await page.getByRole('button', { name: 'Open the image' }).first().click();
    await expect(page.getByTestId('image-viewer')).toBeVisible();
    await page.waitForTimeout(200);
    await page.screenshot({ path: `${folder}/work-${theme}-viewer.png` });
  });
}

test('work page in a narrow window', async ({ page, host }) => {
  test.skip(!folder, 'RVH_SHOTS is not set');
  await page.setViewportSize({ width: 900, height: 700 });
  await fixture(page, host);
  await openWork(page, host, FILM);
  await page.waitForTimeout(400);
  await page.screenshot({ path: `${folder}/work-narrow.png`, fullPage: true });
  await page.getByTestId('personal').getByRole('button', { name: '✓ To watch' }).click();
  await page.screenshot({ path: `${folder}/work-narrow-menu.png` });
});

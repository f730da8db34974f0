// Pictures of the work editor's tabs, the seasons editor and the two image dialogs for a person to
// look at: RVH_SHOTS=<folder> takes them, else skipped.
import type { Page } from '@playwright/test';
import { expect, test, type Host } from './host';
import { call, editionId, importImage, openWork, png, saveEdition, saveWork, workId } from './work-fixture';

const folder = process.env.RVH_SHOTS;
const FILM = workId(1);
const SERIES = workId(2);

async function fixture(page: Page, host: Host, theme: string): Promise<void> {
  await page.goto(host.url);
  await call(page, 'set_theme', { theme });
  await saveWork(page, {
    id: FILM,
    title: 'Le Cercle rouge',
    year: 1970,
    actors: 6,
    extra: {
      runtimeMin: 140,
      titles: [{ id: '0190f000-0000-7000-8000-000000000001', title: 'The Red Circle', kind: 'localized', languageCode: 'en', region: 'US' }],
      releases: [{ id: '0190f000-0000-7000-8000-000000000011', date: '1970-10-20', country: 'FR', kind: 'theatrical' }],
      externalIds: [{ provider: 'imdb', value: 'tt0065531', label: null }],
      cuts: [{ id: '0190f000-0000-7000-8000-000000000021', name: 'Director’s cut', runtimeMin: 150, notes: null }],
    },
  });
  await saveEdition(page, { id: editionId(1), work: FILM, medium: 'Blu-ray' });
  await importImage(page, host, { work: FILM }, 'poster', png(1920, 1080, [170, 40, 40], [30, 30, 60]), 'wide.png');
  await importImage(page, host, { work: FILM }, 'backdrop', png(1280, 720, [90, 110, 140], [40, 30, 30]), 'backdrop.png');
  await importImage(page, host, { edition: editionId(1) }, 'cover_front', png(300, 400, [20, 90, 160], [230, 230, 230]), 'cover.png');
}

const shot = (page: Page, name: string) => page.screenshot({ path: `${folder}/${name}.png` });

for (const [theme, width] of [['dark', 1280], ['light', 1280], ['dark', 560]] as const) {
  const tag = width < 800 ? `${theme}-narrow` : theme;
  test(`work editor pictures, ${tag}`, async ({ page, host }) => {
    test.skip(!folder, 'RVH_SHOTS is not set');
    await page.setViewportSize({ width, height: 860 });
    await fixture(page, host, theme);
    await openWork(page, host, FILM);
    await page.getByRole('button', { name: 'Edit movie' }).click();
    for (const tab of ['General', 'Titles', 'Versions', 'People', 'Identifiers', 'Viewings', 'Images']) {
      await page.getByRole('tab', { name: tab }).click();
      await page.waitForTimeout(250);
      await shot(page, `editor-${tag}-${tab.toLowerCase()}`);
    }
    await page.getByRole('button', { name: 'Frame…' }).first().click();
    await page.waitForTimeout(300);
    await shot(page, `editor-${tag}-frame`);
    await page.keyboard.press('Escape');
    await page.getByRole('tab', { name: 'People' }).click();
    await page.getByRole('button', { name: '+ Add several…' }).click();
    await page.getByRole('dialog').getByRole('textbox').fill('Alain Delon (Corey); Bourvil: Mattei\nGian Maria Volonté');
    await shot(page, `editor-${tag}-several`);
    await page.keyboard.press('Escape');

    await page.goto(`${host.origin}/harness.html?control=images&work=${FILM}&edition=${editionId(1)}`);
    await page.getByRole('button', { name: 'Margin…' }).click();
    await page.getByRole('dialog').getByRole('slider').fill('8');
    await page.waitForTimeout(300);
    await shot(page, `editor-${tag}-margin`);
  });
}

test('seasons editor picture', async ({ page, host }) => {
  test.skip(!folder, 'RVH_SHOTS is not set');
  await page.goto(host.url);
  await saveWork(page, { id: SERIES, title: 'Miami Vice', kind: 'series', year: 1984 });
  await openWork(page, host, SERIES);
  await page.getByRole('button', { name: 'Seasons and episodes' }).click();
  await page.getByRole('button', { name: '+ Season' }).click();
  await page.getByLabel('Episodes to add').fill('4');
  await page.getByRole('button', { name: '4 episodes' }).click();
  await expect(page.getByRole('tab', { name: 'Season 1 (4)' })).toBeVisible();
  await shot(page, 'seasons-dark');
});

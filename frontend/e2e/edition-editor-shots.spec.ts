// Pictures of the edition editor's tabs for a person to look at: RVH_SHOTS=<folder> takes them,
// else skipped. A box set of two discs with tracks, twelve files and a cover.
import type { Page } from '@playwright/test';
import { test, type Host } from './host';
import { call, editionId, importImage, openWork, png, saveWork, workId } from './work-fixture';

const folder = process.env.RVH_SHOTS;
const FILM = workId(1);
const OTHER = workId(2);

async function fixture(page: Page, host: Host, theme: string): Promise<void> {
  await page.goto(host.url);
  await call(page, 'set_theme', { theme });
  await saveWork(page, {
    id: FILM,
    title: 'Le Cercle rouge',
    year: 1970,
    extra: { cuts: [{ id: workId(50), name: 'Theatrical' }, { id: workId(51), name: 'Director’s cut' }] },
  });
  await saveWork(page, { id: OTHER, title: 'Le Samouraï', year: 1967 });
  const disc = (n: number, medium: string) => ({ id: workId(60 + n), medium, discType: 'BD-50', region: 'B', label: n === 1 ? 'Film' : 'Bonus', workIds: [], cutIds: [] });
  const audio = (n: number, discId: string, language: string, codec: string) => ({
    id: workId(70 + n), discId, languageCode: language, codec, channels: '5.1', isCommentary: n === 3, isAudioDescription: false,
  });
  const files = Array.from({ length: 12 }, (_, i) => ({
    id: workId(100 + i),
    role: i === 11 ? 'extra' : 'main',
    currentName: i === 11 ? 'Entretien avec Jean-Pierre Melville — version longue.mkv' : `cercle.rouge.part${i + 1}.mkv`,
    container: 'Matroska',
    sizeBytes: 2_000_000_000 + i * 12_345_678,
    hashes: [{ algorithm: 'md5', value: 'd41d8cd98f00b204e9800998ecf8427e' }],
    locations: [{ id: workId(200 + i), volume: i < 6 ? 'NAS' : 'Archive', path: `${i < 6 ? '/films/melville' : '/backup/melville'}/part${i + 1}.mkv` }],
    links: [],
    workIds: [],
  }));
  await call(page, 'save_edition', {
    edition: {
      id: editionId(1),
      label: 'Coffret Melville',
      medium: 'Blu-ray',
      nature: 'physical',
      ownership: 'lent',
      lentTo: 'Alain',
      publisher: 'StudioCanal',
      country: 'FR',
      eanUpc: '3259130243566',
      purchaseDate: '2021-11',
      purchasePriceCents: 3499,
      currency: 'EUR',
      packaging: 'digipack',
      items: [{ id: workId(80), workId: FILM, cutId: workId(50) }, { id: workId(81), workId: OTHER, cutId: null }],
      discs: [disc(1, 'Blu-ray'), disc(2, 'DVD')],
      videoTracks: [{ id: workId(90), discId: workId(61), codec: 'AVC', resolution: '1080p', width: 1920, height: 1080, hdr10: false, hdr10Plus: false, dolbyVision: false, hlg: false }],
      audioTracks: [audio(1, workId(61), 'fr', 'DTS-HD MA'), audio(2, workId(61), 'en', 'AC-3'), audio(3, workId(62), 'fr', 'AC-3')],
      subtitleTracks: [{ id: workId(95), discId: workId(61), languageCode: 'en', isForced: false, isSdh: false, isCommentary: false }],
      files,
      bonusText: 'Entretiens, bandes-annonces.',
    },
  });
  await importImage(page, host, { edition: editionId(1) }, 'cover_front', png(300, 400, [20, 90, 160], [230, 230, 230]), 'cover.png');
}

const shot = (page: Page, name: string) => page.screenshot({ path: `${folder}/${name}.png`, fullPage: true });

for (const [theme, width] of [['dark', 1280], ['light', 1280], ['dark', 560]] as const) {
  const tag = width < 800 ? `${theme}-narrow` : theme;
  test(`edition editor pictures, ${tag}`, async ({ page, host }) => {
    test.skip(!folder, 'RVH_SHOTS is not set');
    await page.setViewportSize({ width, height: 900 });
    await fixture(page, host, theme);
    await openWork(page, host, FILM);
    await page.getByRole('button', { name: 'Edit edition' }).click();
    const tabs = ['General', 'Purchase & storage', 'Discs', 'Video', 'Audio', 'Subtitles', 'Files', 'Bonus & notes', 'Images'];
    for (const tab of tabs) {
      await page.getByRole('tab', { name: new RegExp(`^${tab.replace('&', '\\&')}`) }).click();
      await page.waitForTimeout(300);
      await shot(page, `edition-${tag}-${tab.split(' ')[0]?.toLowerCase()}`);
    }
    await page.getByRole('tab', { name: /^Files/ }).click();
    await page.locator('.fold').first().click();
    await page.waitForTimeout(200);
    await shot(page, `edition-${tag}-file-open`);
    await page.getByRole('tab', { name: 'General' }).click();
    await page.getByRole('searchbox', { name: 'Add a movie' }).fill('le');
    await page.waitForTimeout(600);
    await shot(page, `edition-${tag}-picker`);
    await page.getByRole('button', { name: /^Create “le”/ }).click();
    await page.waitForTimeout(300);
    await shot(page, `edition-${tag}-new-movie`);
  });
}

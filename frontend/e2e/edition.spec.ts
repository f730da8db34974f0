// The edition panel on the controls' test page, on work details that the real core answers for
// works and editions made through commands.
import type { Page } from '@playwright/test';
import {
  command,
  editionFixture,
  expect,
  fileFixture,
  fixtureId,
  locationFixture,
  test,
  type Fixture,
  type Host,
} from './host';

const movie = (n: number, title: string, year: number | null = null): Fixture => ({
  id: fixtureId(100, n),
  kind: 'movie',
  originalTitle: title,
  year,
});

async function saveWork(page: Page, work: Fixture): Promise<void> {
  await command(page, 'save_work', { work, imports: [] });
}

async function saveEdition(page: Page, edition: Fixture): Promise<void> {
  await command(page, 'save_edition', { edition });
}

async function login(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
}

async function panel(page: Page, host: Host, workId: string, query = ''): Promise<void> {
  await page.goto(`${host.origin}/harness.html?control=edition-panel&work=${workId}${query}`);
  await expect(page.getByTestId('edition-panel')).toBeVisible();
}

// One movie with one edition holding these files.
async function movieWithFiles(page: Page, files: Fixture[], over: Fixture = {}): Promise<string> {
  const work = movie(1, 'Heat', 1995);
  await saveWork(page, work);
  await saveEdition(page, editionFixture(fixtureId(200, 1), [work.id as string], { nature: 'digital', medium: 'WEB-DL', files, ...over }));
  return work.id as string;
}

const video = (n: number, discId: string | null, over: Fixture = {}): Fixture => ({
  id: fixtureId(300, n),
  discId,
  hdr10: false,
  hdr10Plus: false,
  dolbyVision: false,
  hlg: false,
  ...over,
});
const audio = (n: number, discId: string | null, over: Fixture = {}): Fixture => ({
  id: fixtureId(400, n),
  discId,
  isCommentary: false,
  ...over,
});
const disc = (n: number, medium: string | null = 'Blu-ray'): Fixture => ({ id: fixtureId(500, n), medium });

test.describe('files', () => {
  test('8 files are 8 blocks without search; 9 are the summary, the search and one line each', async ({ page, host }) => {
    await login(page, host);
    const files = Array.from({ length: 9 }, (_, i) => fileFixture(i + 1, { locations: [locationFixture(i + 1, 'NAS', `/films/heat/${i + 1}.mkv`)] }));
    const workId = await movieWithFiles(page, files.slice(0, 8));
    await panel(page, host, workId);
    const part = page.getByTestId('edition-files');
    await expect(part).toHaveAttribute('data-form', 'blocks');
    await expect(part.locator('.block')).toHaveCount(8);
    await expect(part.getByRole('searchbox')).toHaveCount(0);
    await expect(part.getByRole('button', { name: 'Expand all' })).toBeVisible();

    await saveEdition(page, editionFixture(fixtureId(200, 1), [workId], { nature: 'digital', medium: 'WEB-DL', files }));
    await page.reload();
    await expect(part).toHaveAttribute('data-form', 'long');
    await expect(page.getByTestId('files-summary')).toHaveText('9 files · 9 GB');
    await expect(part.getByRole('searchbox', { name: 'Search files' })).toBeVisible();
    // One folder: no group headers, every file a line.
    await expect(part.locator('.group-head')).toHaveCount(0);
    await expect(part.locator('.file-line')).toHaveCount(9);
    const first = part.locator('.file-line').first().getByRole('button');
    await expect(first).toHaveAttribute('title', 'file 0001.mkv');
    await expect(first).toContainText('Matroska');
    await expect(first).toContainText('NAS');
    await first.click();
    await expect(part.getByTestId('file-details')).toContainText('/films/heat/1.mkv');
    await expect(part.getByTestId('fingerprint-slot')).toHaveCount(1);
  });

  test('two seasons and an unrelated file group as "Season 1", "Season 2", "Other files"', async ({ page, host }) => {
    await login(page, host);
    const series = { id: fixtureId(100, 10), kind: 'series', originalTitle: 'The Wire' };
    await saveWork(page, series);
    const season = (n: number) => ({ id: fixtureId(110, n), kind: 'season', parentId: series.id, number: n, originalTitle: `Season ${n}` });
    const episode = (s: number, e: number) => ({
      id: fixtureId(120, s * 100 + e),
      kind: 'episode',
      parentId: season(s).id,
      number: e,
      originalTitle: `Episode ${s}.${e}`,
    });
    await command(page, 'save_series_children', {
      seriesId: series.id,
      seasons: [1, 2].map((s) => ({ season: season(s), episodes: [1, 2, 3, 4].map((e) => episode(s, e)) })),
    });
    // Season 2's files first: the groups still come in season order.
    const files = [
      ...[1, 2, 3, 4].map((e) => fileFixture(20 + e, { workIds: [episode(2, e).id] })),
      fileFixture(99, { currentName: 'making-of.mkv' }),
      ...[1, 2, 3, 4].map((e) => fileFixture(10 + e, { workIds: [episode(1, e).id] })),
    ];
    await saveEdition(page, editionFixture(fixtureId(200, 2), [series.id], { nature: 'digital', medium: 'WEB-DL', files }));
    await panel(page, host, series.id);
    const heads = page.getByTestId('edition-files').locator('.group-head');
    await expect(heads.locator('.name')).toHaveText(['Season 1', 'Season 2', 'Other files']);
    await expect(heads.nth(0)).toContainText('4 files');
    // Closed at first; a header opens its group.
    await expect(page.locator('.file-line')).toHaveCount(0);
    await heads.nth(1).click();
    await expect(page.locator('.file-line')).toHaveCount(4);
    await expect(page.locator('.file-line').first()).toContainText('S02E01');
  });

  test('searching a drive keeps its files, shows "{found} of {n}", and Escape empties the search', async ({ page, host }) => {
    await login(page, host);
    const files = Array.from({ length: 10 }, (_, i) =>
      fileFixture(i + 1, {
        locations: [locationFixture(i + 1, i % 3 === 0 ? 'Archive' : 'Daily', `${i < 5 ? 'D:\\Films' : '/srv/films'}/${i + 1}.mkv`)],
      }),
    );
    const workId = await movieWithFiles(page, files);
    await panel(page, host, workId);
    const part = page.getByTestId('edition-files');
    await expect(part.locator('.group-head .name')).toHaveText(['D:\\Films', '/srv/films']);
    const search = part.getByRole('searchbox', { name: 'Search files' });
    await search.fill('archiv');
    // Files 1 and 4 in the first folder, 7 and 10 in the second.
    await expect(part.locator('.group-head')).toHaveText([/2 of 5/, /2 of 5/]);
    await expect(part.locator('.group-head').first()).toBeDisabled();
    await expect(part.locator('.file-line')).toHaveCount(4);
    await search.fill('archive 10');
    await expect(part.locator('.group-head')).toHaveCount(1);
    await expect(part.locator('.group-head')).toContainText('1 of 5');
    await search.fill('nowhere');
    await expect(part.getByText('No file matches.')).toBeVisible();
    await search.press('Escape');
    await expect(search).toHaveValue('');
    await expect(part.locator('.file-line')).toHaveCount(0);
  });

  test('a folder of 120 files opens on 50 and "Show the 70 others"', async ({ page, host }) => {
    await login(page, host);
    const files = [
      ...Array.from({ length: 120 }, (_, i) => fileFixture(i + 1, { locations: [locationFixture(i + 1, null, `/big/${i + 1}.mkv`)] })),
      fileFixture(500, { currentName: null, originalName: null, locations: [] }),
    ];
    const workId = await movieWithFiles(page, files);
    await panel(page, host, workId);
    const part = page.getByTestId('edition-files');
    await expect(part.locator('.group-head .name')).toHaveText(['/big', 'Other files']);
    await part.locator('.group-head').first().click();
    await expect(part.locator('.file-line')).toHaveCount(50);
    await part.getByRole('button', { name: 'Show the 70 others' }).click();
    await expect(part.locator('.file-line')).toHaveCount(120);
    // A file without name, location or season still has its line.
    await part.locator('.group-head').nth(1).click();
    await expect(part.locator('.file-line').last()).toContainText('File 121');
  });
});

test.describe('discs and tracks', () => {
  test('tracks without any disc show under "Tracks" without disc rows', async ({ page, host }) => {
    await login(page, host);
    const workId = await movieWithFiles(page, [], {
      videoTracks: [video(1, null, { resolution: '1080p', width: 1920, height: 1080, frameRate: '23.976', dolbyVision: true, hdr10: true })],
      audioTracks: [audio(1, null, { languageCode: 'en', codec: 'E-AC-3', channels: '5.1' })],
    });
    await panel(page, host, workId);
    await expect(page.getByTestId('edition-discs')).toHaveCount(0);
    const tracks = page.getByTestId('edition-tracks');
    await expect(tracks.getByRole('heading', { name: 'Tracks' })).toBeVisible();
    await expect(tracks.getByTestId('edition-video')).toContainText('1080p · 1920 × 1080 · 23.976 fps · Dolby Vision · HDR10');
    await expect(tracks.getByTestId('edition-audio')).toContainText('E-AC-3 · 5.1');
  });

  test('disc tabs: three with a discless track, an empty disc disabled, and "Detailed" kept across editions', async ({ page, host }) => {
    await login(page, host);
    const work = movie(1, 'Heat', 1995);
    await saveWork(page, work);
    const first = editionFixture(fixtureId(200, 1), [work.id as string], {
      label: 'Two discs',
      discs: [disc(1, 'UHD Blu-ray'), disc(2)],
      videoTracks: [video(1, disc(1).id as string, { resolution: '2160p' }), video(2, disc(2).id as string, { resolution: '1080p' })],
      audioTracks: [audio(1, null, { codec: 'AC-3', comment: 'Isolated score' })],
    });
    const second = editionFixture(fixtureId(200, 2), [work.id as string], {
      label: 'With an empty disc',
      discs: [disc(3), disc(4, 'DVD')],
      audioTracks: [audio(2, disc(3).id as string, { codec: 'DTS' }), audio(3, null, { codec: 'PCM' })],
    });
    const twoDiscs = editionFixture(fixtureId(200, 3), [work.id as string], {
      label: 'No discless track',
      discs: [disc(5), disc(6)],
      audioTracks: [audio(4, disc(5).id as string), audio(5, disc(6).id as string)],
    });
    for (const e of [first, second, twoDiscs]) await saveEdition(page, e);
    await panel(page, host, work.id as string);

    const tabs = page.getByTestId('edition-discs').getByRole('tab');
    await expect(tabs).toHaveCount(3);
    await expect(tabs.nth(2)).toContainText('No disc');
    await expect(tabs.nth(0)).toHaveAttribute('aria-selected', 'true');
    await expect(page.getByTestId('edition-tracks').getByRole('heading', { level: 3 })).toHaveText('Disc 1 · UHD Blu-ray');
    await tabs.nth(2).click();
    await expect(tabs.nth(2)).toHaveAttribute('aria-selected', 'true');
    await expect(page.getByTestId('edition-tracks').getByRole('heading', { level: 3 })).toHaveText('No disc');
    await expect(page.getByTestId('edition-audio')).toContainText('AC-3');

    await page.getByRole('radio', { name: 'Detailed' }).click();
    await expect(page.getByTestId('edition-tracks')).toHaveAttribute('data-layout', 'detailed');
    await expect(page.getByTestId('edition-audio').getByRole('columnheader')).toHaveText(['Codec', 'Comment']);

    await page.locator(`[data-card="${second.id}"]`).click();
    await expect(page.getByTestId('edition-name')).toHaveText('With an empty disc');
    await expect(page.getByRole('radio', { name: 'Detailed' })).toHaveAttribute('aria-checked', 'true');
    await expect(page.getByTestId('edition-tracks')).toHaveAttribute('data-layout', 'detailed');
    // The chosen tab was this panel's own: the new edition starts on its default row.
    await expect(tabs).toHaveCount(3);
    await expect(tabs.nth(0)).toHaveAttribute('aria-selected', 'true');
    await expect(tabs.nth(1)).toBeDisabled();
    await expect(tabs.nth(1)).toHaveAttribute('title', 'No tracks');

    await page.locator(`[data-card="${twoDiscs.id}"]`).click();
    await expect(tabs).toHaveCount(2);
  });
});

test.describe('contents', () => {
  test('a box set links every held work except the page’s own', async ({ page, host }) => {
    await login(page, host);
    const works = [movie(1, 'Heat', 1995), movie(2, 'Ronin', 1998), movie(3, 'Collateral', 2004)];
    for (const w of works) await saveWork(page, w);
    await saveEdition(page, editionFixture(fixtureId(200, 1), works.map((w) => w.id as string), { label: 'Crime box' }));
    await panel(page, host, works[0]?.id as string);
    const contents = page.getByTestId('edition-contents');
    await expect(contents.getByRole('heading')).toHaveText('Box set · 3 movies');
    await expect(contents.locator('li')).toHaveText(['Heat (1995)', 'Ronin (1998)', 'Collateral (2004)']);
    await expect(contents.getByRole('button')).toHaveText(['Ronin (1998)', 'Collateral (2004)']);
    await contents.getByRole('button', { name: 'Ronin (1998)' }).click();
    await expect(page.getByTestId('state')).toContainText('route=work');
  });

  test('values the lists do not expect are shown as stored', async ({ page, host }) => {
    await login(page, host);
    const workId = await movieWithFiles(page, [], {
      nature: 'physical',
      medium: 'LaserDisc',
      label: 'Odd one',
      ownership: 'lent',
      lentTo: 'Sam',
      onShelf: false,
      packaging: 'steelbook',
      slipcover: true,
      notes: '<b>not markup</b>',
      videoTracks: [video(1, null, { frameRate: '24p' })],
    });
    await panel(page, host, workId);
    const facts = page.getByTestId('edition-facts');
    await expect(facts.locator('[data-key="medium"] dd')).toHaveText('LaserDisc');
    await expect(facts.locator('[data-key="form"]')).toHaveCount(0);
    await expect(facts.locator('[data-key="lentTo"] dd')).toHaveText('Sam');
    await expect(facts.locator('[data-key="onShelf"] dd')).toHaveText('Hidden');
    await expect(page.getByTestId('edition-purchase')).toContainText('Steelbook');
    await expect(page.getByTestId('edition-purchase')).toContainText('Included');
    await expect(page.getByTestId('edition-video')).toContainText('24p fps');
    await expect(page.getByTestId('edition-notes').locator('p')).toHaveText('<b>not markup</b>');
  });
});

test.describe('cover', () => {
  // A plain picture drawn in the page, sent as the image upload's body.
  async function upload(page: Page, editionId: string, role: string, colour: string): Promise<{ id: string }> {
    return page.evaluate(
      async ([owner, r, c]) => {
        const canvas = new OffscreenCanvas(200, 300);
        const g = canvas.getContext('2d');
        if (!g) throw new Error('no canvas');
        g.fillStyle = c;
        g.fillRect(0, 0, 200, 300);
        g.fillStyle = '#ffffff';
        g.fillRect(40, 60, 120, 40);
        const blob = await canvas.convertToBlob({ type: 'image/png' });
        const res = await fetch('/invoke/import_artwork_bytes', {
          method: 'POST',
          headers: { owner: JSON.stringify({ edition: owner }), role: r, 'Content-Type': 'image/png' },
          body: blob,
        });
        if (!res.ok) throw new Error(`import_artwork_bytes: ${res.status} ${await res.text()}`);
        return res.json();
      },
      [editionId, role, colour] as const,
    );
  }

  for (const theme of ['light', 'dark']) {
    test(`the mat shows with the cover frame on and goes with it off (${theme})`, async ({ page, host }, info) => {
      await login(page, host);
      const editionId = fixtureId(200, 1);
      const workId = await movieWithFiles(page, [], { nature: 'physical', medium: 'Blu-ray', label: 'Steelbook', country: 'FR' });
      const front = await upload(page, editionId, 'cover_front', '#7a2f2f');
      await upload(page, editionId, 'cover_back', '#2f4f7a');
      await command(page, 'set_artwork_mat', { id: front.id, mat: { width: 10, color: null } });
      // A theme change clears the frame choice: the theme first.
      await command(page, 'set_theme', { theme });
      await command(page, 'set_cover_frame', { frame: true });
      await panel(page, host, workId, `&theme=${theme}`);

      const cover = page.getByTestId('edition-cover-image');
      await expect(cover).toHaveClass(/matted/);
      await expect(page.getByRole('button', { name: 'Back cover' })).toBeVisible();
      await expect(cover.locator('img')).toHaveJSProperty('complete', true);
      await page.getByTestId('edition-panel').screenshot({ path: info.outputPath(`edition-frame-on-${theme}.png`) });

      await page.getByRole('button', { name: 'Frame off' }).click();
      await expect(cover).not.toHaveClass(/matted/);
      await page.getByTestId('edition-panel').screenshot({ path: info.outputPath(`edition-frame-off-${theme}.png`) });
      await page.getByRole('button', { name: 'Frame on' }).click();
      await expect(cover).toHaveClass(/matted/);

      await page.getByRole('button', { name: 'Back cover' }).click();
      await expect(page.getByTestId('panel-state')).toContainText('opened=2:1');
    });
  }
});

// The media panel and its review dialog on the controls' test page against the real core: media
// made here with ffmpeg, dvdauthor and genisoimage, Debian's mediainfo, images mounted by our own
// mount program. Dialogs are answered and drops sent through the panel's own way in for paths.
import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test, type Host } from './host';

interface Media {
  dir: string;
  film: string;
  dvd: string;
  iso: string;
}

let media: Media;

function tools(): boolean {
  try {
    for (const t of ['mediainfo', 'ffmpeg', 'dvdauthor', 'genisoimage']) execFileSync('which', [t], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

test.beforeAll(() => {
  if (!tools()) return;
  const dir = mkdtempSync(join(tmpdir(), 'rvh-media-e2e-'));
  const ff = (...args: string[]) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { cwd: dir });
  ff('-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25', '-f', 'lavfi', '-i', 'sine=sample_rate=48000', '-t', '2',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-metadata:s:a:0', 'language=fre', 'Film.mkv');
  writeFileSync(join(dir, 'Film.mkv.md5'), execFileSync('md5sum', ['Film.mkv'], { cwd: dir }));
  writeFileSync(join(dir, 'notes.txt'), 'notes\n');
  for (const [name, seconds] of [['a.mpg', '2'], ['b.mpg', '64']] as const)
    ff('-f', 'lavfi', '-i', 'testsrc=size=720x576:rate=25', '-f', 'lavfi', '-i', 'sine=sample_rate=48000', '-t', seconds,
      '-target', 'pal-dvd', '-b:v', '300k', '-aspect', '16:9', name);
  writeFileSync(join(dir, 'dvd.xml'),
    `<dvdauthor dest="${dir}/dvd"><vmgm/><titleset><titles><pgc><vob file="${dir}/a.mpg"/></pgc><pgc><vob file="${dir}/b.mpg"/></pgc></titles></titleset></dvdauthor>\n`);
  execFileSync('dvdauthor', ['-x', join(dir, 'dvd.xml')], { cwd: dir, env: { ...process.env, VIDEO_FORMAT: 'PAL' }, stdio: 'ignore' });
  execFileSync('genisoimage', ['-quiet', '-dvd-video', '-udf', '-V', 'FILM_DISC', '-o', join(dir, 'film.iso'), join(dir, 'dvd')]);
  media = { dir, film: join(dir, 'Film.mkv'), dvd: join(dir, 'dvd'), iso: join(dir, 'film.iso') };
});

test.afterAll(() => {
  if (media) rmSync(media.dir, { recursive: true, force: true });
});

async function panel(page: Page, host: Host, edition: Record<string, unknown>): Promise<void> {
  test.skip(!media, 'mediainfo, ffmpeg, dvdauthor or genisoimage is missing');
  await page.goto(host.url);
  await page.goto(`${host.origin}/harness.html?control=media`);
  await expect(page.getByTestId('media-ready')).toHaveText('ready');
  await page.evaluate((e) => (window as unknown as { __media: { setEdition(e: unknown): void } }).__media.setEdition(e), edition);
}

async function drop(page: Page, paths: string[]): Promise<void> {
  await page.evaluate((p) => (window as unknown as { __media: { take(p: string[]): Promise<void> } }).__media.take(p), paths);
}

async function editionOf(page: Page) {
  return JSON.parse((await page.getByTestId('media-edition').textContent()) ?? '{}');
}

const base = { medium: null, nature: null, form: null, discs: [], files: [], videoTracks: [], audioTracks: [], subtitleTracks: [] };
const file = (id: string, name: string, more: Record<string, unknown> = {}) => ({
  id, role: 'main', container: null, sizeBytes: null, currentName: name, originalName: null, releaseName: null, cutId: null,
  discId: null, notes: null, hashes: [], locations: [], links: [], workIds: [], ...more,
});
const disc = (id: string) => ({ id, medium: null, discType: null, region: null, label: null, notes: null, workIds: [], cutIds: [] });

test('a drop of a video, its checksum list and a note: fingerprints first, then the analysis', async ({ page, host }) => {
  await panel(page, host, { ...base, files: [file('01900000-0000-7000-8000-000000000001', 'Film.mkv')] });
  await drop(page, [media.film, `${media.film}.md5`, join(media.dir, 'notes.txt')]);
  const dialog = page.getByRole('dialog', { name: 'File analysis' });
  await expect(dialog).toBeVisible();
  await expect(page.getByText('1 fingerprint added. Save to keep it.')).toBeVisible();
  await expect(page.getByText('Ignored (neither a video nor a fingerprint file): notes.txt')).toBeVisible();
  const md5 = execFileSync('md5sum', [media.film]).toString().slice(0, 32);
  expect((await editionOf(page)).files[0].hashes).toEqual([{ algorithm: 'md5', value: md5 }]);
  await expect(dialog.getByText('New file of the edition.')).toBeVisible();
  await expect(dialog.getByText(/French · AAC/)).toBeVisible();
  await dialog.getByRole('button', { name: 'Add to the edition' }).click();
  await expect(page.getByText('File added to the edition. Save to keep it.')).toBeVisible();
  const after = await editionOf(page);
  expect(after.files.map((f: { currentName: string; role: string }) => [f.currentName, f.role])).toEqual([['Film.mkv', 'main'], ['Film.mkv', 'extra']]);
  expect(after.videoTracks[0].mediaFileId).toBe(after.files[1].id);
});

test('an ISO result goes on the disc its image is attached to', async ({ page, host }, info) => {
  const d1 = '01900000-0000-7000-8000-00000000000a';
  const d2 = '01900000-0000-7000-8000-00000000000b';
  const img = '01900000-0000-7000-8000-00000000000c';
  const track = { id: '01900000-0000-7000-8000-00000000000d', discId: d2, mediaFileId: null, codec: 'old', resolution: null, width: null,
    height: null, frameRate: null, bitDepth: null, hdr10: false, hdr10Plus: false, dolbyVision: false, hlg: false, is3d: false,
    format3d: null, dvProfile: null, aspectRatio: null, bitrateKbps: null, notes: null };
  await panel(page, host, {
    ...base, medium: 'DVD', discs: [disc(d1), disc(d2)], videoTracks: [track],
    files: [file(img, 'film.iso', { discId: d2, locations: [{ id: '01900000-0000-7000-8000-00000000000e', volume: null, path: media.iso, lastSeenAt: 1 }] })],
  });
  await drop(page, [media.iso]);
  const dialog = page.getByRole('dialog', { name: 'File analysis' });
  await expect(dialog.getByText('Already in the edition: its details are updated. Its tracks go on a disc of the edition.')).toBeVisible();
  await expect(dialog.getByTestId('tracks-of')).toHaveValue(d2);
  await expect(dialog.getByLabel('Replace the tracks of this disc')).toBeChecked();
  await dialog.screenshot({ path: info.outputPath('media-review.png') });
  await dialog.getByRole('button', { name: 'Add to the edition' }).click();
  const after = await editionOf(page);
  expect(after.videoTracks.map((v: { discId: string; mediaFileId: string; codec: string }) => [v.discId, v.mediaFileId, v.codec])).toEqual([[d2, img, 'MPEG-2']]);
  expect(after.discs[1]).toMatchObject({ medium: 'DVD', label: 'FILM_DISC', region: '0' });
  expect(after.files).toHaveLength(1);
  expect([after.nature, after.form]).toEqual([null, null]);
});

test('a DVD folder chosen in the dialog, then another title', async ({ page, host }) => {
  await panel(page, host, base);
  page.on('dialog', (d) => void d.accept(media.dvd));
  await page.getByRole('button', { name: 'Analyze a disc… ▾' }).click();
  await page.getByRole('menuitem', { name: 'Drive or folder…' }).click();
  const dialog = page.getByRole('dialog', { name: 'File analysis' });
  await expect(dialog.getByTestId('title-choice')).toHaveText('Title analysed: title 2, the longest of the 2 of the disc.');
  await expect(dialog.getByText('Physical disc: its tracks go on a disc of the edition; no file is added.')).toBeVisible();
  await dialog.getByLabel('Analyse another title').selectOption('1');
  await expect(dialog.getByTestId('title-choice')).toHaveText('Title analysed: Title 1, as chosen.');
  await dialog.getByRole('button', { name: 'Add to the edition' }).click();
  await expect(page.getByText('Disc analysed: its tracks are in the edition. Save to keep them.')).toBeVisible();
  const after = await editionOf(page);
  expect(after.discs).toHaveLength(1);
  expect(after.medium).toBe('DVD');
  expect(after.files).toEqual([]);
});

test('the MediaInfo section: the system copy, another one chosen, back to the bundled one', async ({ page, host }) => {
  test.skip(!media, 'mediainfo is missing');
  const custom = join(media.dir, 'my-mediainfo');
  writeFileSync(custom, '#!/bin/sh\nexec /usr/bin/mediainfo "$@"\n', { mode: 0o755 });
  await page.goto(host.url);
  await page.goto(`${host.origin}/harness.html?control=mediainfo`);
  await expect(page.getByTestId('media-ready')).toHaveText('ready');
  const section = page.getByTestId('mediainfo-section');
  await expect(section.getByText(/^● Installed on this computer — Version \d/)).toBeVisible();
  await expect(section.getByRole('button', { name: 'Use the bundled copy' })).toHaveCount(0);
  page.once('dialog', (d) => {
    expect(d.message()).toBe('Choose the MediaInfo program (command line version)');
    void d.accept(custom);
  });
  await section.getByRole('button', { name: 'Use another MediaInfo…' }).click();
  await expect(section.getByText(/^● Copy chosen in the settings — Version \d/)).toBeVisible();
  await expect(section.getByText(custom)).toBeVisible();
  await section.getByRole('button', { name: 'Use the bundled copy' }).click();
  await expect(section.getByText(/^● Installed on this computer/)).toBeVisible();
});

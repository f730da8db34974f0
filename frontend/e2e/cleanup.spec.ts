// Settings → Clean up on the loopback host with the real core: measured, removed as ticked, checked on disk.
import type { Page } from '@playwright/test';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { expect, test, type Host } from './host';
import { call, callLog, saveWork, sent, sqlite, workId } from './work-fixture';

interface Status {
  current: { path: string };
}

async function openCleanup(page: Page): Promise<void> {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('[data-section="cleanup"]').click();
  await expect(page.getByRole('heading', { name: 'Clean up' })).toBeVisible();
}

// Copies as the core sets them aside beside the library folder, named "<folder>.before-<kind>-<ms>".
async function plantCopies(page: Page): Promise<{ join: string; importCopy: string }> {
  const status = await call<Status>(page, 'library_status', {});
  const join = `${status.current.path}.before-join-1767225600000.zip`;
  const importCopy = `${status.current.path}.before-import-1767139200000`;
  writeFileSync(join, Buffer.alloc(40_000, 7));
  mkdirSync(importCopy, { recursive: true });
  writeFileSync(`${importCopy}/catalog.db`, Buffer.alloc(2_000, 1));
  return { join, importCopy };
}

test('a run removes the deleted movie and the copy set aside before a join, and only those', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Heat', year: 1995 });
  await saveWork(page, { id: workId(2), title: 'Ran', year: 1985 });
  await call(page, 'delete_work', { id: workId(2) });
  const { join, importCopy } = await plantCopies(page);
  await page.reload();
  await openCleanup(page);
  const log = callLog(page);
  expect(sqlite(host, 'SELECT count(*) FROM work')).toEqual(['2']);

  await page.getByRole('button', { name: 'Analyse' }).click();
  const preview = page.getByTestId('cleanup-preview');
  await expect(preview).toContainText('1 movie.');
  const joinLine = preview.locator(`[data-copy$=".before-join-1767225600000.zip"]`);
  await expect(joinLine).toContainText('Before joining a synced library');
  await expect(joinLine).toContainText('40 kB');
  await expect(preview.locator('[data-copy$=".before-import-1767139200000"]')).toContainText('Before an import');
  const remove = page.getByRole('button', { name: 'Remove…' });
  await expect(remove).toBeDisabled();
  await expect(page.getByText('Tick what to remove.')).toBeVisible();

  await preview.getByRole('checkbox', { name: /Deleted records/ }).check();
  await joinLine.getByRole('checkbox').check();
  await remove.click();
  const question = page.getByRole('dialog').filter({ hasText: 'Remove what is ticked?' });
  await expect(question).toContainText('This cannot be undone.');
  // Cancel removes nothing.
  await question.getByRole('button', { name: 'Cancel' }).click();
  expect(sent(log, 'cleanup')).toHaveLength(0);
  expect(existsSync(join)).toBe(true);

  await remove.click();
  await page.getByRole('dialog').filter({ hasText: 'Remove what is ticked?' }).getByRole('button', { name: 'Remove' }).click();
  const report = page.getByTestId('cleanup-report');
  await expect(report).toContainText('Purged: 1 movie.');
  await expect(report).toContainText('1 copy set aside removed.');
  await expect(report).toContainText(/given back\./);
  const calls = sent(log, 'cleanup');
  expect(calls).toHaveLength(1);
  expect(calls[0]?.body.choice).toEqual({ deleted: true, files: false, thumbnails: false, copies: [expect.stringMatching(/\.before-join-1767225600000\.zip$/)] });

  expect(existsSync(join)).toBe(false);
  expect(existsSync(importCopy)).toBe(true);
  // The purge takes the row itself, not only its deleted mark.
  expect(sqlite(host, 'SELECT count(*) FROM work')).toEqual(['1']);
  // Measured again: what went is no longer offered, the boxes start unticked.
  await expect(preview.locator('[data-copy$=".zip"]')).toHaveCount(0);
  await expect(preview).toContainText('No deleted record.');
  await expect(preview.getByRole('checkbox', { name: /Deleted records/ })).not.toBeChecked();
  await expect(remove).toBeDisabled();
});

test('an empty library offers nothing, and no image to make lighter', async ({ page, host }) => {
  await page.goto(host.url);
  await openCleanup(page);
  await page.getByRole('button', { name: 'Analyse' }).click();
  const preview = page.getByTestId('cleanup-preview');
  await expect(preview).toContainText('No copy set aside.');
  await expect(preview).toContainText('No unused image file.');
  await expect(preview).toContainText('No thumbnail.');
  for (const box of await preview.getByRole('checkbox').all()) await expect(box).toBeDisabled();
  await expect(page.getByTestId('cleanup-heavy')).toContainText('No image to make lighter.');
  await expect(page.getByRole('button', { name: 'Make them lighter…' })).toHaveCount(0);
});

test('while fingerprints run the removal waits, and a refusal keeps the ticks', async ({ page, host }) => {
  await page.goto(host.url);
  await plantCopies(page);
  await page.reload();
  await openCleanup(page);
  await page.getByRole('button', { name: 'Analyse' }).click();
  const preview = page.getByTestId('cleanup-preview');
  const joinBox = preview.locator('[data-copy$=".zip"]').getByRole('checkbox');
  await joinBox.check();
  const remove = page.getByRole('button', { name: 'Remove…' });
  await expect(remove).toBeEnabled();

  await emitHashProgress(host, 'job-1');
  await expect(page.getByText('File fingerprints are being computed: wait for them to end.')).toBeVisible();
  await expect(remove).toBeDisabled();
  await host.emit('hash-finished', { job: { id: 'job-1', fileId: 'file-1', done: 1, total: 1 }, result: null, error: 'cancelled' });
  await expect(remove).toBeEnabled();

  // A job the page has not heard of yet: the core refuses, the form stays as it was.
  await page.route('**/invoke/cleanup', (route) =>
    route.fulfill({ status: 409, contentType: 'application/json', body: JSON.stringify({ code: 'busy', message: 'busy', issues: [] }) }),
  );
  await remove.click();
  await page.getByRole('dialog').filter({ hasText: 'Remove what is ticked?' }).getByRole('button', { name: 'Remove' }).click();
  await expect(page.getByRole('alert')).toHaveText('Something else is under way (fingerprints of files): try again once it is over.');
  await expect(joinBox).toBeChecked();
  await expect(remove).toBeEnabled();
});

test('heavy images: the estimate, the confirmation, then the lightening in the left panel', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Heat', year: 1995 });
  await call(page, 'set_keep_original_images', { keep: true });
  // A large picture with fine detail, stored as it came: well worth making lighter.
  const path = `${host.home}/poster.png`;
  writeFileSync(path, noisyPng(2400, 3600));
  await call(page, 'import_artwork', { owner: { work: workId(1) }, path, role: 'poster', makePrimary: true });
  await page.reload();
  await openCleanup(page);
  const log = callLog(page);
  await page.getByRole('button', { name: 'Analyse' }).click();
  const heavy = page.getByTestId('cleanup-heavy');
  await expect(heavy).toContainText(/^.*1 image, [\d.]+ MB: about [\d.]+ (kB|MB) once lighter/);

  await page.getByRole('button', { name: 'Make them lighter…' }).click();
  const question = page.getByRole('dialog').filter({ hasText: 'Make the images lighter?' });
  await question.getByRole('button', { name: 'Cancel' }).click();
  expect(sent(log, 'lighten_images')).toHaveLength(0);

  // The lightening's call is held back, so the section is seen while it runs.
  let release = () => {};
  const held = new Promise<void>((r) => (release = r));
  await page.route('**/invoke/lighten_images', async (route) => {
    await held;
    await route.continue();
  });
  await page.getByRole('button', { name: 'Make them lighter…' }).click();
  await page.getByRole('dialog').filter({ hasText: 'Make the images lighter?' }).getByRole('button', { name: 'Make them lighter' }).click();
  // The section forgot its preview; measured again while the lightening runs, nothing can be removed.
  await expect(page.getByTestId('cleanup-preview')).toHaveCount(0);
  await expect(heavy).toContainText('Images are being made lighter: see the left panel.');
  await page.getByRole('button', { name: 'Analyse' }).click();
  await page.getByTestId('cleanup-preview').getByRole('checkbox', { name: /Thumbnails/ }).check();
  await expect(page.getByRole('button', { name: 'Remove…' })).toBeDisabled();
  release();
  await expect(page.getByText(/1 image made lighter: .* → .*\./)).toBeVisible({ timeout: 30_000 });
  expect(sent(log, 'lighten_images')).toHaveLength(1);
  await expect(page.getByRole('button', { name: 'Remove…' })).toBeEnabled();
  await page.getByRole('button', { name: 'Analyse' }).click();
  await expect(heavy).toContainText('No image to make lighter.');
  await expect(page.getByTestId('cleanup-preview').locator('[data-copy*=".before-lighten-"]')).toContainText(
    'Before images were made lighter',
  );
});

async function emitHashProgress(host: Host, id: string): Promise<void> {
  expect(await host.emit('hash-progress', { id, fileId: 'file-1', algorithm: 'sha256', done: 1, total: 10 })).toBe(204);
}

// Shading with fine noise, like a scanned cover: heavy as a PNG, far lighter in a photo format.
function noisyPng(width: number, height: number): Buffer {
  const row = width * 3 + 1;
  const raw = Buffer.alloc(row * height);
  let seed = 12345;
  for (let y = 0; y < height; y++) {
    raw[y * row] = 0;
    for (let x = 1; x < row; x++) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      raw[y * row + x] = ((x + y) / 12 + (seed >> 24)) & 0xff;
    }
  }
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function crc32(bytes: Buffer): number {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

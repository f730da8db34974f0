// The images panel on the loopback host: the scripted file dialog, browser drops and pastes, an
// address on a local server, the frame and the margin dialogs; read back through the database.
import type { Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Host } from './host';
import { call, callLog, editionId, importImage, openWork, png, saveEdition, saveWork, sent, sqlite, workId } from './work-fixture';

const FILM = workId(1);
const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');
const RED = png(40, 60, [220, 20, 30], [220, 20, 30]);
const BLUE = png(60, 90, [10, 40, 200], [10, 40, 200]);

function incoming(host: Host, name: string, bytes: Buffer): string {
  const dir = join(host.home, 'incoming');
  mkdirSync(dir, { recursive: true });
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

// Files under the home folder, outside the folder the test writes its sources in, with this content.
function storedWith(host: Host, digest: string, dir = host.home): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir)) {
    const path = join(dir, entry);
    if (path === join(host.home, 'incoming')) continue;
    const stat = statSync(path);
    if (stat.isDirectory()) out.push(...storedWith(host, digest, path));
    else if (stat.size < 5_000_000 && sha256(readFileSync(path)) === digest) out.push(path);
  }
  return out;
}

async function imagesTab(page: Page, host: Host): Promise<void> {
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
  await page.getByRole('tab', { name: 'Images' }).click();
  await expect(page.getByTestId('images-panel')).toBeVisible();
}

async function filmOpen(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await call(page, 'set_keep_original_images', { keep: true });
  await imagesTab(page, host);
}

// Files handed to the page as a browser gives them: a drop on the window or a paste.
async function handFiles(page: Page, how: 'drop' | 'paste', files: { name: string; type: string; base64?: string; size?: number }[]): Promise<void> {
  await page.evaluate(
    ([kind, list]) => {
      const data = new DataTransfer();
      for (const f of list) {
        const bytes = f.base64 ? Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0)) : new Uint8Array(f.size ?? 0);
        data.items.add(new File([bytes], f.name, { type: f.type }));
      }
      if (kind === 'paste') {
        document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
        return;
      }
      window.dispatchEvent(new DragEvent('dragenter', { dataTransfer: data }));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true }));
    },
    [how, files] as const,
  );
}

const cells = (page: Page) => page.getByTestId('images-panel').locator('[data-cell]');

test('the file dialog adds two images, stored as they were; the same file again is already there', async ({ page, host }) => {
  await filmOpen(page, host);
  const log = callLog(page);
  const red = incoming(host, 'red.png', RED);
  const blue = incoming(host, 'blue.PNG', BLUE);
  const answers = [red, blue, red];
  page.on('dialog', (d) => void d.accept(answers.shift() ?? ''));
  for (let i = 1; i <= 2; i++) {
    await page.getByRole('button', { name: 'Add images…' }).click();
    await expect(cells(page)).toHaveCount(i);
  }
  expect(sent(log, 'import_artwork').map((c) => [c.body.path, c.body.role, c.body.makePrimary])).toEqual([
    [red, 'poster', false],
    [blue, 'poster', false],
  ]);
  expect(storedWith(host, sha256(RED)).length).toBeGreaterThan(0);
  expect(storedWith(host, sha256(BLUE)).length).toBeGreaterThan(0);

  await page.getByRole('button', { name: 'Add images…' }).click();
  await expect(page.getByRole('status')).toHaveText('This image is already there: it was not added a second time.');
  await expect(cells(page)).toHaveCount(2);
});

test('drops and pastes: a PDF is left out, alone it calls nothing; a pasted PNG is sent as bytes, 60 MB are refused on the page', async ({ page, host }) => {
  await filmOpen(page, host);
  const log = callLog(page);
  await handFiles(page, 'drop', [
    { name: 'red.png', type: 'image/png', base64: RED.toString('base64') },
    { name: 'notes.pdf', type: 'application/pdf', base64: Buffer.from('%PDF-1.4').toString('base64') },
    { name: 'blue.png', type: 'image/png', base64: BLUE.toString('base64') },
  ]);
  await expect(cells(page)).toHaveCount(2);
  expect(sent(log, 'import_artwork_bytes').length).toBe(2);

  await handFiles(page, 'drop', [{ name: 'notes.pdf', type: 'application/pdf', base64: Buffer.from('%PDF-1.4').toString('base64') }]);
  await expect(page.getByRole('alert')).toHaveText('This file is not a supported image (JPEG, PNG, WebP, GIF, BMP).');
  expect(sent(log, 'import_artwork_bytes').length).toBe(2);

  const third = png(30, 30, [1, 2, 3], [4, 5, 6]);
  await handFiles(page, 'paste', [{ name: 'image.png', type: 'image/png', base64: third.toString('base64') }]);
  await expect(cells(page)).toHaveCount(3);
  expect(sent(log, 'import_artwork_bytes').length).toBe(3);

  await handFiles(page, 'paste', [{ name: 'huge.png', type: 'image/png', size: 60_000_000 }]);
  await expect(page.getByRole('alert')).toHaveText('This image is larger than 50 MB.');
  expect(sent(log, 'import_artwork_bytes').length).toBe(3);
  await expect(cells(page)).toHaveCount(3);
});

test.describe('an address', () => {
  let server: ChildProcess | undefined;
  test.afterEach(() => {
    server?.kill();
    server = undefined;
  });

  test('on a local server downloads; one without a scheme calls nothing', async ({ page, host }) => {
    const dir = join(host.home, 'site');
    mkdirSync(dir);
    writeFileSync(join(dir, 'red.png'), RED);
    server = spawn('python3', ['-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir], { stdio: ['ignore', 'pipe', 'pipe'] });
    const port = await new Promise<number>((done, fail) => {
      let out = '';
      const read = (chunk: Buffer) => {
        out += chunk.toString();
        const m = /port (\d+)/.exec(out);
        if (m) done(Number(m[1]));
      };
      server?.stdout?.on('data', read);
      server?.stderr?.on('data', read);
      server?.on('exit', () => fail(new Error(`http.server ended: ${out}`)));
    });
    await filmOpen(page, host);
    const log = callLog(page);
    const field = page.getByPlaceholder('Paste the address of an image (https://…)');
    await field.fill('poster');
    await page.getByRole('button', { name: 'Download' }).click();
    await expect(page.getByRole('alert')).toHaveText('Paste a web address, starting with https:// or http://.');
    expect(sent(log, 'import_artwork_url')).toEqual([]);

    await field.fill(`HTTP://127.0.0.1:${port}/red.png`);
    await page.getByRole('button', { name: 'Download' }).click();
    await expect(cells(page)).toHaveCount(1);
    await expect(field).toHaveValue('');
    expect(sqlite(host, `SELECT sha256 FROM artwork WHERE work_id = '${FILM}'`)).toEqual([sha256(RED)]);
  });
});

test('the frame of a 1920 × 1080 image starts centred and is stored in fractions; removing the main image makes the first one main', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await importImage(page, host, { work: FILM }, 'poster', png(1920, 1080, [200, 60, 40], [40, 60, 200]), 'wide.png');
  await importImage(page, host, { work: FILM }, 'poster', png(400, 600, [20, 160, 40], [40, 60, 200]), 'tall.png');
  await call(page, 'import_artwork', { owner: { work: FILM }, path: incoming(host, 'third.png', png(500, 750, [9, 9, 9], [90, 90, 90])), role: 'poster', makePrimary: false });
  await imagesTab(page, host);

  await cells(page).first().getByRole('button', { name: 'Frame…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Frame the poster' });
  await expect(dialog.getByRole('slider', { name: 'Frame the poster' })).toHaveAttribute('aria-valuenow', '600');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(dialog).toBeHidden();
  await expect(cells(page).first()).toContainText('Framed by hand');
  const first = sqlite(host, `SELECT crop_x, crop_y, crop_w, crop_h FROM artwork WHERE work_id = '${FILM}' ORDER BY position LIMIT 1`);
  expect(first).toEqual(['0.3125|0.0|0.375|1.0']);

  await expect(cells(page).nth(1)).toContainText('Main image');
  await cells(page).nth(1).getByRole('button', { name: 'Remove' }).click();
  await expect(cells(page)).toHaveCount(2);
  await expect(cells(page).first()).toContainText('Main image');
  await expect(cells(page).nth(1)).toContainText('Use as main image');
  expect(sqlite(host, `SELECT width, is_primary FROM artwork WHERE work_id = '${FILM}' AND deleted_at IS NULL ORDER BY position`)).toEqual(['1920|1', '500|0']);
});

// The picked image is a JPEG thumbnail: only black and white come back exactly from it.
test('picking in the margin dialog takes the exact colour under the pointer; no width sends no margin', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await saveEdition(page, { id: editionId(1), work: FILM, medium: 'Blu-ray' });
  await importImage(page, host, { edition: editionId(1) }, 'cover_front', png(200, 300, [255, 255, 255], [0, 0, 0]), 'cover.png');
  await page.goto(`${host.origin}/harness.html?control=images&work=${FILM}&edition=${editionId(1)}`);
  await expect(cells(page)).toHaveCount(1);
  await expect(cells(page).getByRole('button', { name: 'Frame…' })).toHaveCount(0);
  const log = callLog(page);

  await cells(page).getByRole('button', { name: 'Margin…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Margin around the image' });
  await expect(dialog.getByRole('button', { name: 'Pick in the image' })).toBeDisabled();
  await dialog.getByRole('slider').fill('10');
  await expect(dialog.locator('output')).toHaveText('10% of the smaller side');
  await dialog.getByRole('button', { name: 'Pick in the image' }).click();
  const image = dialog.locator('img');
  await expect.poll(() => image.evaluate((i: HTMLImageElement) => i.complete && i.naturalWidth)).toBeGreaterThan(0);
  const box = await image.boundingBox();
  if (!box) throw new Error('no image');
  await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.9);
  await expect(dialog.locator('input[type="color"]')).toHaveValue('#000000');
  await expect(dialog.getByText('Click the image to take the color under the pointer.')).toHaveCount(0);
  await dialog.getByRole('button', { name: 'Pick in the image' }).click();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.1);
  await expect(dialog.locator('input[type="color"]')).toHaveValue('#ffffff');
  await expect(dialog.getByRole('button', { name: 'White' })).toBeEnabled();
  await dialog.getByRole('button', { name: 'Pick in the image' }).click();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height - 1);
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(dialog).toBeHidden();
  await expect(cells(page)).toContainText('Margin 10%');
  expect(sent(log, 'set_artwork_mat').map((c) => c.body.mat)).toEqual([{ width: 10, color: '#000000' }]);

  await cells(page).getByRole('button', { name: 'Margin…' }).click();
  await dialog.getByRole('slider').fill('0');
  await expect(dialog.getByRole('button', { name: 'White' })).toBeDisabled();
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(dialog).toBeHidden();
  expect(sent(log, 'set_artwork_mat').map((c) => c.body.mat)).toEqual([{ width: 10, color: '#000000' }, null]);
});

test('a drag starts at 6 px; dropped onto the next cell it reorders in the library', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await importImage(page, host, { work: FILM }, 'poster', RED, 'red.png');
  await importImage(page, host, { work: FILM }, 'poster', BLUE, 'blue.png');
  await imagesTab(page, host);
  const log = callLog(page);
  const first = await cells(page).first().locator('img').boundingBox();
  const second = await cells(page).nth(1).locator('img').boundingBox();
  if (!first || !second) throw new Error('no cells');
  const start = { x: first.x + first.width / 2, y: first.y + first.height / 2 };

  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + 4, start.y + 3, { steps: 3 });
  await expect(page.locator('.cell.moved')).toHaveCount(0);
  await page.mouse.move(start.x + 5, start.y + 4, { steps: 2 });
  await expect(page.locator('.cell.moved')).toHaveCount(1);
  await page.mouse.move(second.x + second.width / 2, second.y + second.height / 2, { steps: 8 });
  await expect(page.locator('.cell.target')).toHaveCount(1);
  await page.mouse.up();
  await expect.poll(() => sent(log, 'reorder_artworks').length).toBe(1);
  const widths = () => sqlite(host, `SELECT width FROM artwork WHERE work_id = '${FILM}' AND deleted_at IS NULL ORDER BY position`);
  await expect.poll(widths).toEqual(['60', '40']);
  await expect(cells(page).first()).toContainText('60 × 90');
});

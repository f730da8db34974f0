// Updates in the page against the real core: the core asks a local HTTPS server (a test CA made by
// openssl) and the page shows the offer, the About lines and the failures.
import type { Page } from '@playwright/test';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { expect, test as hostTest, type Host } from './host';

interface Site {
  dir: string;
  base: string;
  requests(): string[];
  publish(version: string | null): void;
}

const nav = (page: Page, name: string) =>
  page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true });
const offer = (page: Page) => page.getByTestId('update-offer');

// The setting through the core, before the page loads.
async function checkAtStartup(host: Host, check: boolean): Promise<void> {
  const r = await fetch(`${host.origin}/invoke/set_check_updates`, {
    method: 'POST',
    headers: { 'X-Reelhaven-Token': host.token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ check }),
  });
  expect(r.status).toBe(200);
}

async function startSite(dir: string): Promise<{ child: ChildProcess; port: number }> {
  const run = (args: string[]) => execFileSync('openssl', args, { stdio: 'ignore' });
  run(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', join(dir, 'ca.key'), '-out', join(dir, 'ca.pem'),
    '-days', '2', '-subj', '/CN=rvh test CA']);
  run(['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', join(dir, 'server.key'), '-out', join(dir, 'server.csr'),
    '-subj', '/CN=127.0.0.1']);
  writeFileSync(join(dir, 'san.ext'), 'subjectAltName=IP:127.0.0.1\n');
  run(['x509', '-req', '-in', join(dir, 'server.csr'), '-CA', join(dir, 'ca.pem'), '-CAkey', join(dir, 'ca.key'),
    '-CAcreateserial', '-out', join(dir, 'server.pem'), '-days', '2', '-extfile', join(dir, 'san.ext')]);
  execFileSync('minisign', ['-G', '-W', '-f', '-p', join(dir, 'key.pub'), '-s', join(dir, 'key.sec')], { stdio: 'ignore' });
  mkdirSync(join(dir, 'site'));
  const script = resolve(import.meta.dirname, '../../scripts/testing/update_server.py');
  const child = spawn('/usr/bin/python3', [script, '--dir', join(dir, 'site'), '--cert', join(dir, 'server.pem'),
    '--key', join(dir, 'server.key'), '--seconds', '120'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise<number>((done, fail) => {
    let out = '';
    child.stdout?.on('data', (c: Buffer) => {
      out += c.toString();
      const m = /^port (\d+)$/m.exec(out);
      if (m) done(Number(m[1]));
    });
    child.on('exit', () => fail(new Error(`the update server ended: ${out}`)));
  });
  return { child, port };
}

const test = hostTest.extend<{ site: Site; moreEnv: Record<string, string> }>({
  moreEnv: [{}, { option: true }],
  site: async ({}, use) => {
    const dir = mkdtempSync(join(tmpdir(), 'rvh-updates-'));
    const { child, port } = await startSite(dir);
    const base = `https://127.0.0.1:${port}`;
    const site: Site = {
      dir,
      base,
      requests: () => {
        const log = join(dir, 'site', 'requests.log');
        return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((l) => l !== '') : [];
      },
      publish(version) {
        const manifest = join(dir, 'site', 'latest.json');
        rmSync(manifest + '.status', { force: true });
        if (version === null) {
          writeFileSync(manifest + '.status', '204');
          return;
        }
        writeFileSync(manifest, JSON.stringify({
          version,
          notes: 'Line one\nLine two',
          url: `${base}/next.tar.gz`,
          signature: Buffer.from('untrusted comment: x\nRUQ=\ntrusted comment: version:' + version + '\nAA==\n').toString('base64'),
        }));
      },
    };
    site.publish('99.0.0');
    await use(site);
    child.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  },
  hostEnv: async ({ site, moreEnv }, use) => {
    await use({
      ...moreEnv,
      RVH_UPDATE_ENDPOINTS: `${site.base}/latest.json`,
      RVH_UPDATE_PUBKEY: execFileSync('base64', ['-w0', join(site.dir, 'key.pub')]).toString(),
      RVH_UPDATE_CA_FILE: join(site.dir, 'ca.pem'),
    });
  },
});

test('the automatic check offers the update; Later hides it; a manual check finding nothing says so', async ({
  page,
  host,
  site,
}) => {
  await page.goto(host.url);
  await expect(offer(page)).toContainText('Reelhaven 99.0.0 is available.', { timeout: 15_000 });
  expect(site.requests()).toEqual(['/latest.json']);
  await expect(offer(page).getByText('Line one')).toHaveCount(0);
  const notes = offer(page).getByRole('button', { name: 'What’s new' });
  await expect(notes).toHaveAttribute('aria-expanded', 'false');
  await notes.click();
  await expect(offer(page).getByText(/Line one\s+Line two/)).toBeVisible();
  await offer(page).getByRole('button', { name: 'Later' }).click();
  await expect(offer(page)).toHaveCount(0);

  await nav(page, 'Settings').click();
  await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'About', exact: true }).click();
  // Dismissed: the install button waits in About.
  await expect(page.getByRole('button', { name: 'Install and restart' })).toBeVisible();
  site.publish(null);
  await page.getByRole('button', { name: 'Check for updates' }).click();
  await expect(page.getByTestId('update-status')).toHaveText('You have the latest version.');
  await expect(page.getByRole('button', { name: 'Install and restart' })).toHaveCount(0);
  await expect(offer(page)).toHaveCount(0);
});

test('a failed installation shows its text, keeps the offer and can be tried again', async ({ page, host }) => {
  // The build folder is no self-contained install, so the core refuses to install into it.
  await page.goto(host.url);
  await expect(offer(page)).toBeVisible({ timeout: 15_000 });
  await offer(page).getByRole('button', { name: 'Install and restart' }).click();
  await expect(offer(page).getByRole('alert')).toHaveText('The update could not be installed. Try again later.');
  await expect(offer(page).getByRole('button', { name: 'Install and restart' })).toBeVisible();
  await offer(page).getByRole('button', { name: 'Install and restart' }).click();
  await expect(offer(page).getByRole('alert')).toHaveText('The update could not be installed. Try again later.');
});

test('two quick manual checks send one request', async ({ page, host, site }) => {
  await checkAtStartup(host, false);
  writeFileSync(join(site.dir, 'site', 'latest.json.delay'), '1.5');
  await page.goto(host.url);
  await nav(page, 'Settings').click();
  await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'About', exact: true }).click();
  const button = page.getByRole('button', { name: /Check for updates|Checking…/ });
  await button.click();
  await expect(button).toHaveText('Checking…');
  await expect(button).toBeDisabled();
  await button.click({ force: true });
  await expect(page.getByTestId('update-status')).toHaveText('Reelhaven 99.0.0 is available.');
  expect(site.requests()).toEqual(['/latest.json']);
});

test('with the check at startup off, no check happens at start', async ({ page, host, site }) => {
  await checkAtStartup(host, false);
  await page.goto(host.url);
  await expect(page.getByTestId('library-empty')).toBeVisible();
  await page.waitForTimeout(4_000);
  expect(site.requests()).toEqual([]);
  await expect(offer(page)).toHaveCount(0);
});

test.describe('on a first run', () => {
  test.use({ moreEnv: { RVH_FIRST_RUN: '1' } });
  test('the open welcome holds the check back until it closes', async ({ page, host, site }) => {
    await page.goto(host.url);
    const welcome = page.getByRole('dialog').filter({ has: page.locator('#welcome-title') });
    await expect(welcome).toBeVisible();
    await page.waitForTimeout(4_000);
    expect(site.requests()).toEqual([]);
    await welcome.getByRole('button', { name: 'Close the welcome' }).click();
    await expect(offer(page)).toBeVisible({ timeout: 15_000 });
    expect(site.requests()).toEqual(['/latest.json']);
  });
});

test('pictures of the offer: dark and light, notes open, a narrow window, About', async ({ page, host }, info) => {
  await page.goto(host.url);
  await expect(offer(page)).toBeVisible({ timeout: 15_000 });
  await offer(page).getByRole('button', { name: 'What’s new' }).click();
  for (const theme of ['dark', 'light'] as const) {
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    await page.screenshot({ path: info.outputPath(`offer-${theme}.png`) });
  }
  await page.setViewportSize({ width: 360, height: 640 });
  await page.screenshot({ path: info.outputPath('offer-narrow.png') });
  await page.setViewportSize({ width: 1280, height: 800 });
  await offer(page).getByRole('button', { name: 'Later' }).click();
  await nav(page, 'Settings').click();
  await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'About', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Install and restart' })).toBeVisible();
  await page.screenshot({ path: info.outputPath('about.png') });
});

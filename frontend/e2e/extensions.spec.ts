// The Extensions section on the loopback host with a temporary extensions folder: a package zipped
// here from the host's test plug-in, installed through the file dialog and the confirmation, a key
// refused then saved, a preparation shown running and stopped, then done, and the removal.
import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Host } from './host';
import { expect, test } from './keyring';

const build = process.env.BUILD ?? 'build';
const plugin = resolve(import.meta.dirname, '../..', build, 'extension-host/guests/prepare_plugin.wasm');
const shots = process.env.RVH_SHOTS_DIR;

const manifest = {
  id: 'films',
  name: 'Films on disc',
  version: '1.2',
  api: 1,
  description: { en: 'Reads the films of a folder.' },
  notice: { en: 'Made for testing.' },
  hosts: ['films.example'],
  provides: ['prepare', 'status', 'check', 'search', 'details'],
  storage: true,
  settings: [
    { key: 'token', kind: 'secret', label: { en: 'Access key' }, link: 'https://films.example/key' },
    { key: 'mode', kind: 'choice', label: { en: 'Mode' }, options: [{ value: 'ok', label: { en: 'Normal' } }, { value: 'spin', label: { en: 'Slow' } }], default: 'ok' },
  ],
  source: { name: 'Film source', attribution: { en: 'Data from films.example' }, attributionLink: 'https://films.example' },
};

// The package, its name in capitals: the chooser and a drop take the extension in any case.
function packageFile(dir: string): string {
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'manifest.json'), JSON.stringify(manifest));
  copyFileSync(plugin, join(dir, 'extension.wasm'));
  execFileSync('zip', ['-q', '-X', join(dir, 'FILMS.RVHX'), 'manifest.json', 'extension.wasm'], { cwd: dir });
  return join(dir, 'FILMS.RVHX');
}

test.use({
  hostEnv: async ({ keyring }, use) =>
    use({ RVH_EXTENSIONS_DIR: keyring.extensions, DBUS_SESSION_BUS_ADDRESS: keyring.env.DBUS_SESSION_BUS_ADDRESS ?? '' }),
});

async function openSection(page: Page, host: Host): Promise<void> {
  await page.goto(host.url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Extensions', exact: true }).click();
  await expect(page.getByTestId('extensions-section')).toBeVisible();
}

test('install, a key, a stopped and a finished preparation, and the removal', async ({ page, host, keyring }) => {
  test.skip(!existsSync(plugin), `${plugin} is not built`);
  const pkg = packageFile(join(keyring.extensions, '..', 'package'));
  await openSection(page, host);
  const section = page.getByTestId('extensions-section');

  page.once('dialog', (d) => void d.accept(pkg));
  await section.getByRole('button', { name: 'Install from a file…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Install Films on disc?' });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByText('Reaches: films.example')).toBeVisible();
  await expect(dialog.getByText('Keeps its data in its own database, in the app’s folder.')).toBeVisible();
  await expect(dialog.getByText('Made for testing.')).toBeVisible();
  const install = dialog.getByRole('button', { name: 'Install', exact: true });
  await expect(install).toBeDisabled();
  await dialog.getByLabel('I understand').check();
  if (shots) await page.screenshot({ path: join(shots, 'extensions-install-dialog.png') });
  await install.click();
  await expect(dialog).toBeHidden();
  const card = section.getByRole('article', { name: 'Films on disc' });
  await expect(card).toBeVisible();
  await expect(card.getByText('Version 1.2')).toBeVisible();
  // The status asked after the installation opened the database in data/.
  expect(readdirSync(join(keyring.extensions, 'films')).sort()).toEqual(['data', 'extension.wasm', 'manifest.json']);

  // A key the extension refuses shows its own words, masked; a good one is kept.
  const key = card.getByLabel('Access key');
  const save = card.getByRole('button', { name: 'Check and save' });
  await key.fill('   ');
  await expect(save).toBeDisabled();
  await key.fill('bad-Kx72q');
  await save.click();
  await expect(section.getByTestId('extensions-error')).toHaveText('the key ••• is not known');
  await key.fill('  good-key ');
  await save.click();
  await expect(card.getByText('● Saved')).toBeVisible();
  await expect(section.getByTestId('extensions-error')).toHaveCount(0);
  const account = execFileSync('secret-tool', ['lookup', 'service', 'Reelhaven', 'key', 'films:token'], {
    env: keyring.env,
  }).toString();
  expect(account).toBe('good-key');

  // A slow run: the row and the sidebar panel show it; Stop ends it without a failure line.
  await card.getByLabel('Mode').selectOption('spin');
  await card.getByRole('button', { name: 'Prepare the data' }).click();
  await expect(card.getByRole('button', { name: 'Stop' })).toBeVisible();
  await expect(card.getByRole('button', { name: 'Uninstall' })).toBeDisabled();
  await expect(page.getByRole('status').filter({ hasText: 'Preparing data' })).toBeVisible();
  if (shots) await page.screenshot({ path: join(shots, 'extensions-preparing.png'), fullPage: true });
  await card.getByRole('button', { name: 'Stop' }).click();
  await expect(card.getByText('Data not prepared yet.')).toBeVisible();
  await expect(card.getByRole('alert')).toHaveCount(0);

  await card.getByLabel('Mode').selectOption('ok');
  await card.getByRole('button', { name: 'Prepare the data' }).click();
  await expect(card.getByText(/^3 works, prepared on /)).toBeVisible();
  await expect(card.getByRole('button', { name: 'Prepare again' })).toBeEnabled();
  if (shots) {
    await page.screenshot({ path: join(shots, 'extensions-dark.png'), fullPage: true });
    await page.setViewportSize({ width: 700, height: 900 });
    await page.screenshot({ path: join(shots, 'extensions-narrow.png'), fullPage: true });
    await page.setViewportSize({ width: 1280, height: 800 });
  }

  // Removal after the confirmation: the card and the folder go.
  await card.getByRole('button', { name: 'Uninstall' }).click();
  const confirm = page.getByRole('dialog', { name: 'Uninstall' });
  await expect(confirm.getByText('Uninstall Films on disc? Its prepared data is deleted.', { exact: false })).toBeVisible();
  await confirm.getByRole('button', { name: 'Uninstall' }).click();
  await expect(card).toHaveCount(0);
  expect(existsSync(join(keyring.extensions, 'films'))).toBe(false);
  const left = execFileSync('secret-tool', ['search', '--all', 'service', 'Reelhaven'], {
    env: keyring.env,
  }).toString();
  expect(left).not.toContain('films');
});

test('the light theme and a package that is not one', async ({ page, host, keyring }) => {
  const junk = join(keyring.extensions, '..', 'junk.rvhx');
  writeFileSync(junk, 'plain text');
  await openSection(page, host);
  await page.evaluate(() => fetch('/invoke/set_theme', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"theme":"light"}' }));
  await page.reload();
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Extensions', exact: true }).click();
  page.once('dialog', (d) => void d.accept(junk));
  await page.getByRole('button', { name: 'Install from a file…' }).click();
  await expect(page.getByTestId('extensions-error')).toHaveText(
    'This file is not an extension package for Reelhaven (.rvhx), or it is damaged.',
  );
  if (shots) await page.screenshot({ path: join(shots, 'extensions-light.png'), fullPage: true });
});

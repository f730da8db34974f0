// The fixture source package installed on the test's loopback host, its key in the worker's own
// keyring, and the pictures of its reserved host answered from its own files.
import type { Page, Route } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Host } from './host';
import type { Keyring } from './keyring';
import { call } from './work-fixture';

const build = process.env.BUILD ?? 'build';
export const fixturePackage = resolve(import.meta.dirname, '../..', build, 'test-packages/fixture-source.rvhx');
export const pictures = resolve(import.meta.dirname, '../../extension-host/guests/fixture_source/images');

export const SOURCE = 'fixture-source';
export const OTHER = 'otherdb';

type Json = Record<string, unknown>;

/** For test.use: each test installs into a folder of its own; the keys stay in the worker's keyring. */
export async function fixtureHostEnv({ keyring }: { keyring: Keyring }, use: (env: Record<string, string>) => Promise<void>): Promise<void> {
  mkdirSync(keyring.extensions, { recursive: true });
  await use({ RVH_EXTENSIONS_DIR: mkdtempSync(join(keyring.extensions, 'test-')), DBUS_SESSION_BUS_ADDRESS: keyring.env.DBUS_SESSION_BUS_ADDRESS ?? '' });
}

/** Another source made of the fixture's module under another id and name; its key is never given. */
export function otherPackage(dir: string, id: string, name: string): string {
  mkdirSync(dir, { recursive: true });
  const manifest = JSON.parse(execFileSync('unzip', ['-p', fixturePackage, 'manifest.json']).toString()) as Json & { source: Json };
  manifest.id = id;
  manifest.name = name;
  manifest.source = { ...manifest.source, name, attribution: { en: `Data from ${name}` } };
  writeFileSync(join(dir, 'manifest.json'), JSON.stringify(manifest));
  writeFileSync(join(dir, 'extension.wasm'), execFileSync('unzip', ['-p', fixturePackage, 'extension.wasm']));
  execFileSync('zip', ['-q', '-X', `${id}.rvhx`, 'manifest.json', 'extension.wasm'], { cwd: dir });
  return join(dir, `${id}.rvhx`);
}

// No test traffic leaves the machine: the fixture's picture host is answered from its files, the rest refused.
async function pictureHost(page: Page): Promise<void> {
  await page.route(
    (url) => url.hostname !== '127.0.0.1',
    (route: Route) => {
      const url = new URL(route.request().url());
      const file = join(pictures, url.pathname.replace(/^\/+/, ''));
      if (url.hostname === 'img.fixture.test' && existsSync(file)) return route.fulfill({ path: file });
      return route.abort();
    },
  );
}

/** The fixture installed with its key saved (unless `key` is false), and OtherDB beside it when asked. */
export async function installFixture(page: Page, host: Host, options: { key?: boolean; other?: boolean } = {}): Promise<void> {
  await pictureHost(page);
  await page.goto(host.url);
  await call(page, 'extension_install', { path: fixturePackage });
  if (options.key !== false) await call(page, 'extension_secret_set', { id: SOURCE, key: 'key', value: 'good' });
  if (options.other) await call(page, 'extension_install', { path: otherPackage(join(host.home, OTHER), OTHER, 'OtherDB') });
}

export const setData = (page: Page, state: 'first' | 'later') => call(page, 'set_extension_setting', { id: SOURCE, key: 'data', value: state });

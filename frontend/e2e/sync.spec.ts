// The Sync section of the settings page on the loopback host, with the rest of the page on the real core.
// Sent events need the test host (RVH_BINARY=build/app/reelhaven_test_host), as scripts/tests.d/e2e.sh runs it.
import type { Page, Route } from '@playwright/test';
import { type ChildProcess, execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type AddressInfo } from 'node:net';
import { hostname, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { command, commandLog, expect, sampleSite, type SentCommand, serve, test } from './host';
import { CLIENT_ID, test as withGoogle } from './google-fixture';
import { card, catalogOf, cycleAfter, stopHost, syncNow } from './sync-fixture';

// ---------------------------------------------------------------------------------------------
// STAND-INS for the states of the status panel sent as events, which the core gives only after
// failures that a test cannot bring about on cue (Google runs on the real core over the fake of
// google-fixture.ts). Each command has its own switch in `answers`, in
// the shape of the core's records; a test that installs no FakeSync runs on the real core (and
// sync-real.spec.ts syncs two real libraries).
// ---------------------------------------------------------------------------------------------

interface Status {
  syncs: boolean;
  place: Record<string, unknown> | null;
  placeLabel: string | null;
  device: string | null;
  deviceName: string;
  sample: boolean;
  running: boolean;
  error: string | null;
  last: number | null;
  report: Record<string, unknown> | null;
  images: [number, number] | null;
  duplicates: number;
}

const notSyncing = (over: Partial<Status> = {}): Status => ({
  syncs: false,
  place: null,
  placeLabel: null,
  device: null,
  deviceName: 'den-pc',
  sample: false,
  running: false,
  error: null,
  last: null,
  report: null,
  images: null,
  duplicates: 0,
  ...over,
});

const folderPlace = { kind: 'folder', path: '/home/me/Dropbox/Reelhaven' };

const syncing = (over: Partial<Status> = {}): Status =>
  notSyncing({
    syncs: true,
    place: folderPlace,
    placeLabel: '/home/me/Dropbox/Reelhaven',
    device: 'dev-0',
    last: Date.UTC(2026, 11, 24, 18, 30),
    report: { received: 0, sent: 0, conflicts: 0, merged: 0, imagesSent: 0, imagesReceived: 0, imagesMissing: 0, newer: [], arriving: 0 },
    ...over,
  });

const peer = (n: number) => ({
  id: `dev-${n}`,
  name: n === 0 ? 'den-pc' : `Computer ${n}`,
  os: 'linux',
  app: '0.9.0',
  updated: Date.UTC(2026, 11, 24, 18, 30) - n * 3_600_000,
});

class FakeSync {
  status: Status = notSyncing();
  suggestions = [{ service: 'Dropbox', path: '/home/me/Dropbox/Reelhaven', library: false }];
  peers = [peer(0), peer(1)];
  log: Record<string, unknown>[] = [];
  sent: { command: string; args: unknown }[] = [];
  // A command answered by a function of its arguments; a thrown record is a failure of that code.
  answers: Record<string, (args: Record<string, unknown>) => unknown | Promise<unknown>> = {
    sync_status: () => this.status,
    sync_suggestions: () => this.suggestions,
    sync_inspect: (a) => ({ place: a.place, label: (a.place as { path?: string }).path ?? 'server', library: false, peers: [] }),
    sync_create: () => (this.status = syncing()),
    sync_join: () => ({ status: (this.status = syncing()), backup: 'catalog-before-join.db' }),
    sync_rejoin: () => ({ status: (this.status = syncing()), backup: null }),
    sync_stop: () => (this.status = notSyncing()),
    sync_now: () => (this.status = { ...this.status, error: null, last: Date.UTC(2026, 11, 25, 9, 0) }),
    sync_peers: () => this.peers,
    sync_log: () => this.log,
    sync_restore: (a) => {
      this.log = this.log.map((e) => (e.id === a.entry ? { ...e, restorable: false, restored: true } : e));
      return true;
    },
    sync_forget_device: (a) => (this.peers = this.peers.filter((p) => p.id !== a.id)),
    sync_set_secret: () => this.status,
    sync_dismiss_duplicates: () => (this.status = { ...this.status, duplicates: 0 }),
    set_sync_device_name: (a) => (this.status = { ...this.status, deviceName: (a.name as string) || 'den-pc' }),
    sync_google_connect: () => null,
    sync_google_reconnect: () => null,
    sync_google_cancel: () => null,
  };

  async install(page: Page): Promise<void> {
    for (const command of Object.keys(this.answers)) {
      await page.route(`**/invoke/${command}`, async (route: Route) => {
        const args = (route.request().postDataJSON() ?? {}) as Record<string, unknown>;
        this.sent.push({ command, args });
        try {
          await route.fulfill({ json: await this.answers[command](args) });
        } catch (e) {
          await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(e) });
        }
      });
    }
  }

  calls(command: string): unknown[] {
    return this.sent.filter((s) => s.command === command).map((s) => s.args);
  }
}

// ---------------------------------------------------------------------------------------------

const workId = (n: number) => `01900000-0000-7000-8000-${String(n).padStart(12, '0')}`;
const tagId = (n: number) => `0190c000-0000-7000-8000-${String(n).padStart(12, '0')}`;

const inspected = (sent: SentCommand[]) => sent.filter((s) => s.cmd === 'sync_inspect').map((s) => s.body);

// A loopback port that nothing listens on.
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  await new Promise((done) => server.close(done));
  return port;
}

// scripts/testing/scripted_http_server.py answering `plan` on a loopback port.
async function scriptedServer(plan: unknown[]): Promise<{ url: string; stop: () => void }> {
  const dir = mkdtempSync(join(tmpdir(), 'rvh-e2e-scripted-'));
  writeFileSync(join(dir, 'plan.json'), JSON.stringify(plan));
  const script = resolve(import.meta.dirname, '../../scripts/testing/scripted_http_server.py');
  const child = spawn('/usr/bin/python3', [script, join(dir, 'plan.json'), join(dir, 'log'), join(dir, 'port')], { stdio: 'ignore' });
  const stop = () => {
    child.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  };
  await expect.poll(() => existsSync(join(dir, 'port')), { timeout: 10_000 }).toBe(true);
  return { url: `http://127.0.0.1:${readFileSync(join(dir, 'port'), 'utf8').trim()}`, stop };
}
const confirmDialog = (page: Page) => page.locator('dialog[open]');

async function openSync(page: Page, url?: string): Promise<void> {
  if (url !== undefined) await page.goto(url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Sync', exact: true }).click();
  await expect(card(page)).toBeVisible();
}

async function pictures(page: Page, path: (name: string) => string, name: string): Promise<void> {
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    await page.screenshot({ path: path(`${name}-${theme}.png`), fullPage: true });
  }
  await page.evaluate(() => (document.documentElement.dataset.theme = 'dark'));
}

test('a cloud folder: looked at, synced to, then the status, the computers, the log and a value set back', async ({ page, host, browser }, info) => {
  // On the real core: a Dropbox folder in the home, and a second computer that joins through it;
  // both change the same movie's year and make the same tag before hearing of each other.
  mkdirSync(join(host.home, 'Dropbox'));
  const place = { kind: 'folder', path: join(host.home, 'Dropbox', 'Reelhaven') };
  const sent = commandLog(page);
  await page.goto(host.url);
  await command(page, 'set_sync_device_name', { name: 'den-pc' });
  const movie1 = (year: number) => ({ work: { id: workId(1), kind: 'movie', originalTitle: 'Movie 1', year }, imports: [] });
  await command(page, 'save_work', movie1(1979));
  await openSync(page);
  const c = card(page);
  await expect(c.getByTestId('sync-suggestion')).toContainText('Dropbox');
  await expect(c.getByTestId('sync-device-name')).toHaveValue('den-pc');
  await pictures(page, info.outputPath.bind(info), 'chooser');

  await c.getByTestId('sync-suggestion').getByRole('button', { name: 'Use' }).click();
  await expect(c.getByTestId('sync-inspected')).toContainText('No library syncs there yet');
  // The name published to the place is shown before anything is written there.
  await expect(c.getByTestId('sync-inspected').getByTestId('sync-device-name')).toHaveValue('den-pc');
  await pictures(page, info.outputPath.bind(info), 'inspected-empty');
  await c.getByRole('button', { name: 'Sync this library here' }).click();

  await expect(c.getByTestId('sync-state')).toContainText('Up to date (last sync:');
  await expect(c.getByTestId('sync-kind')).toHaveText('Folder');
  expect(sent.filter((s) => s.cmd === 'sync_create').map((s) => s.body)).toEqual([{ place, secret: null }]);
  await expect(page.getByRole('status').filter({ hasText: 'Synced' })).toBeVisible();

  const otherRoot = mkdtempSync(join(tmpdir(), 'rvh-e2e-sync-other-'));
  const other = await serve(otherRoot);
  try {
    const otherPage = await (await browser.newContext()).newPage();
    await otherPage.goto(other.url);
    await command(otherPage, 'set_sync_device_name', { name: 'Computer 1' });
    await command(otherPage, 'sync_join', { place, secret: null });
    await command(page, 'save_work', movie1(1980));
    await command(otherPage, 'save_work', movie1(1981));
    await command(page, 'save_tag', { tag: { id: tagId(1), name: 'noir', color: null, createdAt: 0, updatedAt: 0 } });
    await command(otherPage, 'save_tag', { tag: { id: tagId(2), name: 'noir', color: null, createdAt: 0, updatedAt: 0 } });
    await command(otherPage, 'sync_now', {});
    await otherPage.context().close();
  } finally {
    other.child.kill('SIGTERM');
  }
  await syncNow(page);

  const devices = c.getByTestId('sync-device');
  await expect(devices).toHaveCount(2);
  await expect(devices.nth(0)).toContainText('this computer');
  await expect(devices.nth(0).getByRole('button', { name: 'Forget' })).toHaveCount(0);
  await devices.nth(1).getByRole('button', { name: 'Forget' }).click();
  await expect(confirmDialog(page)).toContainText('Forget Computer 1?');
  await confirmDialog(page).getByRole('button', { name: 'Forget', exact: true }).click();
  await expect(c.getByText('Computer 1 is forgotten.')).toBeVisible();
  await expect(devices).toHaveCount(1);

  const year = async () => String((await command<{ work: { year: number } }>(page, 'work_details', { id: workId(1) })).work.year);
  const kept = await year();
  const lost = kept === '1980' ? '1981' : '1980';
  const entries = c.getByTestId('sync-log-entry');
  const movie = entries.filter({ hasText: 'Movie 1' });
  await expect(movie).toContainText('Movie · Movie 1');
  await expect(movie).toContainText(`Year: “${kept}” kept, “${lost}” lost`);
  const tag = entries.filter({ hasText: 'noir' });
  await expect(tag).toContainText('Tag · noir');
  await expect(tag).toContainText('Created on two computers: merged into one.');
  await pictures(page, info.outputPath.bind(info), 'status');
  await movie.getByRole('button', { name: 'Set back' }).click();
  await expect(movie).toContainText('Value set back');
  expect(sent.filter((s) => s.cmd === 'sync_restore')).toHaveLength(1);
  expect(await year()).toBe(lost);
  rmSync(otherRoot, { recursive: true, force: true });

  await c.getByRole('button', { name: 'Stop syncing' }).click();
  await expect(confirmDialog(page)).toContainText('You can join it again later.');
  await confirmDialog(page).getByRole('button', { name: 'Stop', exact: true }).click();
  await expect(c.getByTestId('sync-chooser')).toBeVisible();
  // Asked again once the stop is answered.
  await expect.poll(() => sent.filter((s) => s.cmd === 'sync_suggestions').length).toBe(2);
});

test('the WebDAV form: required fields, the plain-http warning, and refusals that keep the contents', async ({ page, host }, info) => {
  // On the real core: plain http off the home network is refused at the address, and a closed
  // loopback port does not answer.
  const sent = commandLog(page);
  await openSync(page, host.url);
  const c = card(page);
  await c.getByRole('button', { name: 'WebDAV server…' }).click();
  const tryIt = c.getByRole('button', { name: 'Try the connection' });
  const fields = [
    ['Address', 'http://cloud.example.org/dav'],
    ['User name', 'me'],
    ['Password', '   '],
  ] as const;
  for (const [label, value] of fields) {
    await expect(tryIt).toBeDisabled();
    await c.getByLabel(label, { exact: true }).fill(value);
  }
  await expect(tryIt).toBeDisabled();
  await c.getByLabel('Password', { exact: true }).fill('secret');
  await expect(c.getByTestId('sync-plain-http')).toBeVisible();
  await tryIt.click();
  await expect(c.getByTestId('sync-address-refused')).toBeVisible();
  await expect(c.getByRole('alert')).toHaveText('Some fields need attention.');
  await expect(c.getByLabel('Address', { exact: true })).toHaveValue('http://cloud.example.org/dav');
  await expect(c.getByLabel('Password', { exact: true })).toHaveValue('secret');
  expect(inspected(sent)).toEqual([{ place: { kind: 'webdav', url: 'http://cloud.example.org/dav', user: 'me' }, secret: 'secret' }]);
  await pictures(page, info.outputPath.bind(info), 'webdav-refused');

  const silent = `http://127.0.0.1:${await closedPort()}/dav`;
  await c.getByLabel('Address', { exact: true }).fill(silent);
  await expect(c.getByTestId('sync-plain-http')).toHaveCount(0);
  await tryIt.click();
  await expect(c.getByRole('alert')).toHaveText('The sync server does not answer. Check the connection and its address; sync tries again by itself.');
  await expect(c.getByTestId('sync-address-refused')).toHaveCount(0);
  await expect(c.getByLabel('Address', { exact: true })).toHaveValue(silent);
  await expect(c.getByLabel('User name', { exact: true })).toHaveValue('me');

  await c.getByLabel('Address', { exact: true }).fill('http://192.168.1.20/dav');
  await expect(c.getByTestId('sync-plain-http')).toHaveCount(0);
  await c.getByRole('button', { name: 'Cancel' }).click();
  await c.getByRole('button', { name: 'WebDAV server…' }).click();
  await expect(c.getByLabel('Address', { exact: true })).toHaveValue('');
});

withGoogle('a Google sign-in cancelled from the waiting note leaves the chooser as it was', async ({ page, google }) => {
  // On the real core, over the fake Google: the browser notes the sign-in address and goes no
  // further, so the core waits until the page cancels.
  const host = await google.host('waiting', { follow: false });
  const sent = commandLog(page);
  await openSync(page, host.url);
  const c = card(page);
  await c.getByRole('button', { name: 'Google Drive…' }).click();
  await expect(c.getByTestId('sync-waiting')).toBeVisible();
  await expect(c.getByRole('status').filter({ hasText: 'Waiting for Google…' })).toBeVisible();
  await expect.poll(() => host.opened().length).toBe(1);
  const asked = new URL(host.opened()[0] as string);
  expect(`${asked.origin}${asked.pathname}`).toBe(`${google.base}/o/oauth2/v2/auth`);
  expect(asked.searchParams.get('client_id')).toBe(CLIENT_ID);
  const listener = asked.searchParams.get('redirect_uri') ?? '';
  expect(listener).toMatch(/^http:\/\/127\.0\.0\.1:\d+/);

  const connect = page.waitForResponse('**/invoke/sync_google_connect');
  await c.getByTestId('sync-waiting').getByRole('button', { name: 'Cancel' }).click();
  await connect;
  await expect(c.getByTestId('sync-chooser')).toBeVisible();
  await expect(c.getByTestId('sync-waiting')).toHaveCount(0);
  await expect(c.getByRole('alert')).toHaveCount(0);
  await expect(c.locator('.outcome')).toHaveCount(0);
  expect(sent.filter((s) => s.cmd === 'sync_google_cancel')).toHaveLength(1);
  const connects = sent.filter((s) => s.cmd === 'sync_google_connect').map((s) => s.body as { page: { done: string; refused: string } });
  expect(connects).toHaveLength(1);
  expect(connects[0]?.page.done).toContain('You can close this tab and go back to the app.');
  expect(connects[0]?.page.refused).toContain('did not get access to your Google Drive');
  // The wait really ended in the core: its sign-in listener is closed and no code was traded.
  await expect.poll(() => fetch(listener).then(() => 'answered', () => 'closed')).toBe('closed');
  expect(google.requests().filter((r) => r.endpoint === 'token')).toEqual([]);
});

withGoogle('a Drive without a limit shows no free space; joining names the backup', async ({ page, browser, google }, info) => {
  test.setTimeout(90_000);
  // On the real core, over the fake Google, whose account has no storage limit: "Computer 3" signs
  // in and syncs its library to the Drive through commands, then the host under test signs in from
  // the page and joins it. Both browsers follow the sign-in back to the listener.
  await google.control({ email: 'me@example.org', usage: '5000000', limit: null });
  const drive = { kind: 'gdrive', account: 'me@example.org' };
  const first = await google.host('computer-3', { follow: true });
  const firstPage = await (await browser.newContext()).newPage();
  try {
    await firstPage.goto(first.url);
    await command(firstPage, 'set_sync_device_name', { name: 'Computer 3' });
    await command(firstPage, 'save_work', { work: { id: workId(3), kind: 'movie', originalTitle: 'Movie 3', year: 1983 }, imports: [] });
    const signIn = { page: { done: 'Connected', refused: 'Refused' } };
    const connected = await command<{ folder: { place: unknown; library: boolean } }>(firstPage, 'sync_google_connect', signIn);
    expect(connected.folder).toMatchObject({ place: drive, library: false });
    await command(firstPage, 'sync_create', { place: drive, secret: null });
    await cycleAfter(firstPage, null);
  } finally {
    await firstPage.context().close();
  }
  await stopHost(first.child);
  expect((await google.files()).map((f) => f.name)).toContain('format.json');

  const host = await google.host('here', { follow: true });
  const sent = commandLog(page);
  await page.goto(host.url);
  await command(page, 'save_work', { work: { id: workId(4), kind: 'movie', originalTitle: 'Movie 4', year: 1984 }, imports: [] });
  await openSync(page);
  const c = card(page);
  await c.getByRole('button', { name: 'Google Drive…' }).click();
  await expect(c.getByTestId('sync-drive-hint')).toHaveText('Folder Apps/Reelhaven of this Drive.');
  await expect(c.getByTestId('sync-inspected')).toContainText('A library syncs there already, from: Computer 3.');
  expect(host.opened()).toHaveLength(1);
  // The hint follows the Drive's own answer about its space, which names a use and no limit.
  expect(google.requests().filter((r) => r.endpoint === 'about').map((r) => r.status)).toContain(200);
  await pictures(page, info.outputPath.bind(info), 'inspected-drive');
  const joined = page.waitForResponse('**/invoke/sync_join');
  await c.getByRole('button', { name: 'Join this library' }).click();
  await confirmDialog(page).getByRole('button', { name: 'Join', exact: true }).click();
  const { backup } = (await (await joined).json()) as { backup: string };
  // The name of a copy the core set aside beside the library folder.
  const { current } = await command<{ current: { path: string } }>(page, 'library_status', {});
  expect(backup).toMatch(/\.before-join-\d+\.zip$/);
  const copy = join(dirname(current.path), backup);
  const kept = join(host.home, 'kept.db');
  writeFileSync(kept, execFileSync('unzip', ['-p', copy, 'catalog.db']));
  const titles = (db: string) =>
    execFileSync('sqlite3', ['-readonly', db, 'SELECT original_title FROM work ORDER BY 1'], { encoding: 'utf8' }).trim().split('\n');
  expect(titles(kept)).toEqual(['Movie 4']);
  await expect(c.getByText(`Library joined. The one you had is backed up in ${backup}.`)).toBeVisible();
  expect(sent.filter((s) => s.cmd === 'sync_join').map((s) => s.body)).toEqual([{ place: drive, secret: null }]);
  // The joined library is the one of Computer 3.
  expect(titles(catalogOf(current.path))).toEqual(['Movie 3']);
});

test('Join again and Reconnect: when they show, and Sync now stepping back', async ({ page, host }, info) => {
  const fake = new FakeSync();
  fake.status = syncing({ error: 'sync.copied' });
  await fake.install(page);
  await openSync(page, host.url);
  const c = card(page);
  const now = c.getByTestId('sync-now');
  const cases: [Partial<Status>, string[], string][] = [
    [{ error: 'sync.copied' }, ['Join again'], 'secondary'],
    [{ error: 'sync.auth', place: { kind: 'gdrive', account: 'a@b.c' } }, ['Reconnect to Google…'], 'secondary'],
    [{ error: 'sync.auth', place: folderPlace }, [], 'primary'],
    [{ error: 'sync.forgotten', running: true }, [], 'primary'],
    [{ error: 'sync.unreachable' }, [], 'primary'],
  ];
  // The event stream opens after the first render: the first event is sent until it is heard.
  await expect
    .poll(async () => {
      await host.emit('sync-status', syncing({ error: 'sync.full' }));
      return c.getByTestId('sync-state').textContent();
    })
    .toContain('No room left');
  for (const [over, shown, style] of cases) {
    await host.emit('sync-status', syncing(over));
    for (const name of ['Join again', 'Reconnect to Google…'])
      await expect(c.getByRole('button', { name })).toHaveCount(shown.includes(name) ? 1 : 0);
    await expect(now).toHaveClass(style);
  }
  await expect(c.getByTestId('sync-state')).toHaveText('Offline: the server does not answer. Your changes will go when it is back.');
  await expect(page.getByRole('status').filter({ hasText: 'Offline' }).first()).toBeVisible();
  await host.emit('sync-status', syncing({ images: [3, 10], duplicates: 2, report: { newer: ['Attic'], arriving: 1, imagesMissing: 4 } }));
  await expect(c.getByTestId('sync-state')).toHaveText('Images: 3 of 10');
  await expect(page.getByRole('status').filter({ hasText: 'Images 3 / 10' })).toBeVisible();
  await expect(c.getByTestId('sync-note')).toHaveCount(3);
  await expect(c.getByTestId('sync-duplicates')).toContainText('2 movies received from another computer');
  await pictures(page, info.outputPath.bind(info), 'notes-duplicates');
  await c.getByRole('button', { name: 'Leave them' }).click();
  await expect(c.getByTestId('sync-duplicates')).toHaveCount(0);
});

test('the sample library: only its note, no device name', async ({ page }) => {
  // On the real core: the sample opened from a loopback file server.
  const root = mkdtempSync(join(tmpdir(), 'rvh-e2e-sync-sample-'));
  const stops: (() => void)[] = [];
  try {
    const site = await sampleSite(page, root);
    stops.push(site.stop);
    const { child, url } = await serve(join(root, 'user'), site.env);
    stops.push(() => child.kill('SIGTERM'));
    await page.goto(url);
    await page.getByRole('button', { name: 'Sample library', exact: true }).click();
    await expect(page.getByRole('region', { name: 'Sample library' })).toBeVisible();
    await openSync(page);
    await expect(card(page).getByTestId('sync-sample')).toHaveText('The sample library does not sync.');
    await expect(card(page).getByTestId('sync-device-name')).toHaveCount(0);
    await expect(card(page)).toContainText('Sync is not a backup');
  } finally {
    for (const stop of stops) stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('100 log entries and 20 computers: first render, pictures wide and narrow', async ({ page }, info) => {
  // On the real core: a library that syncs to a folder, stopped, given 100 entries in its sync log
  // (the newest a conflict of a yes-or-no field) and 19 more computers on its place (copies of its
  // own device file under other names), then started again.
  const root = mkdtempSync(join(tmpdir(), 'rvh-e2e-sync-many-'));
  const home = join(root, 'home');
  const place = join(root, 'place');
  let running: ChildProcess | undefined;
  try {
    const first = await serve(home);
    running = first.child;
    await page.goto(first.url);
    for (let n = 1; n <= 10; n++)
      await command(page, 'save_work', { work: { id: workId(n), kind: 'movie', originalTitle: `Movie ${n}`, year: 1970 + n }, imports: [] });
    await command(page, 'sync_create', { place: { kind: 'folder', path: place }, secret: null });
    await stopHost(first.child);
    running = undefined;

    const at = Date.UTC(2026, 11, 24, 18, 0);
    const rows = Array.from({ length: 100 }, (_, i) => {
      const id = workId(1 + (i % 10));
      const detail =
        i === 99
          ? { table: 'work', key: id, column: 'liked', kept: 1, lost: 0 }
          : { table: 'work', key: id, column: 'year', kept: 1980 + i, lost: 1979, ...(i % 7 === 0 ? { restored: true } : {}) };
      return `(${i + 1}, ${at + i * 60_000}, 'conflict', 'work', '${id}', '${JSON.stringify(detail)}')`;
    });
    execFileSync('sqlite3', [catalogOf(home), `INSERT INTO sync_log (id, at, event, kind, unit, detail) VALUES ${rows.join(', ')}`]);
    const devices = join(place, 'devices');
    const [own] = readdirSync(devices);
    const device = JSON.parse(readFileSync(join(devices, own as string, 'device.json'), 'utf8')) as { name: string; updated: number };
    for (let n = 1; n < 20; n++) {
      mkdirSync(join(devices, `c0ffee${String(n).padStart(6, '0')}`));
      const copy = { ...device, name: `Computer ${n}`, updated: device.updated - n * 3_600_000 };
      writeFileSync(join(devices, `c0ffee${String(n).padStart(6, '0')}`, 'device.json'), JSON.stringify(copy));
    }

    const again = await serve(home);
    running = again.child;
    await page.goto(again.url);
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
    const ms = await page.evaluate(async () => {
      const nav = document.querySelector('nav[aria-label="Settings"]')!;
      const button = [...nav.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Sync')!;
      const start = performance.now();
      button.click();
      for (;;) {
        const devices = document.querySelectorAll('[data-testid="sync-device"]').length;
        const entries = document.querySelectorAll('[data-testid="sync-log-entry"]').length;
        if (devices === 20 && entries === 100) return performance.now() - start;
        await new Promise((r) => requestAnimationFrame(r));
      }
    });
    // Reported, never asserted: the figure depends on the machine.
    console.log(`first render with 100 log entries and 20 computers: ${ms.toFixed(0)} ms`);
    const entries = card(page).getByTestId('sync-log-entry');
    await expect(entries.nth(0)).toContainText('Favorite: “yes” kept, “no” lost');
    await expect(entries.getByRole('button', { name: 'Set back' })).toHaveCount(100 - 15);
    await pictures(page, info.outputPath.bind(info), 'many');
    await page.setViewportSize({ width: 700, height: 900 });
    await page.screenshot({ path: info.outputPath('many-narrow.png'), fullPage: true });
  } finally {
    if (running) await stopHost(running);
    rmSync(root, { recursive: true, force: true });
  }
});

test('the S3 form sends its place with the defaults, and shows refusals at its field and in its message', async ({ page, host }) => {
  // On the real core: plain http off the home network is refused at the address; a server that
  // answers 403 refuses the keys.
  const sent = commandLog(page);
  await openSync(page, host.url);
  const c = card(page);
  await c.getByRole('button', { name: 'S3 storage…' }).click();
  const tryIt = c.getByRole('button', { name: 'Try the connection' });
  for (const [label, value] of [
    ['Address of the service', 'http://s3.example.org'],
    ['Bucket', 'films'],
    ['Access key', 'AKID'],
    ['Secret key', 'shh'],
  ] as const) {
    await expect(tryIt).toBeDisabled();
    await c.getByLabel(label, { exact: true }).fill(value);
  }
  await tryIt.click();
  await expect(c.getByTestId('sync-address-refused')).toBeVisible();
  await expect(c.getByLabel('Bucket', { exact: true })).toHaveValue('films');
  const place = { kind: 's3', endpoint: 'http://s3.example.org', region: '', bucket: 'films', prefix: 'Reelhaven', accessKey: 'AKID', pathStyle: true };
  expect(inspected(sent)).toEqual([{ place, secret: 'shh' }]);

  const server = await scriptedServer([{ status: 403, body: '<Error><Code>AccessDenied</Code></Error>' }]);
  try {
    await c.getByLabel('Address of the service', { exact: true }).fill(server.url);
    await tryIt.click();
    await expect(c.getByRole('alert')).toHaveText('The sync server refuses the user name, the password or the key. Check them in Settings → Sync.');
    await expect(c.getByTestId('sync-address-refused')).toHaveCount(0);
    await expect(c.getByLabel('Secret key', { exact: true })).toHaveValue('shh');
    expect(inspected(sent)[1]).toEqual({ place: { ...place, endpoint: server.url }, secret: 'shh' });
  } finally {
    server.stop();
  }
});

test('an emptied device name comes back as the name in effect', async ({ page, host }) => {
  // On the real core: the name in effect for an empty one is this computer's.
  const sent = commandLog(page);
  await openSync(page, host.url);
  const field = card(page).getByTestId('sync-device-name');
  await field.fill('  Attic  ');
  await field.blur();
  await expect(field).toHaveValue('Attic');
  await field.fill('');
  await field.blur();
  await expect(field).toHaveValue(hostname());
  expect(sent.filter((s) => s.cmd === 'set_sync_device_name').map((s) => s.body)).toEqual([{ name: '  Attic  ' }, { name: '' }]);
});

// One loopback host per test, with a home folder of its own, and the page's transport module loaded
// into the page exactly as written (transpiled, never bundled) so tests call what the views call.
import { test as base, type Dialog, type Page, type Response } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import ts from 'typescript';
import { watchStall } from './progress';

export interface Host {
  /** The address that logs the browser in: http://127.0.0.1:PORT/?token=TOKEN */
  url: string;
  origin: string;
  token: string;
  home: string;
  /** Opens the page and installs the transport as window.transport. */
  open(page: Page): Promise<void>;
  /** Sends a native event, as the core does. */
  emit(event: string, payload: unknown): Promise<number>;
}

export function binary(): string {
  const build = process.env.BUILD ?? 'build';
  return process.env.RVH_BINARY ?? resolve(import.meta.dirname, '../..', build, 'app/reelhaven');
}

let transportCode: string | undefined;

// transport.ts imports nothing, so one CommonJS wrapper makes it a plain script.
export function transportScript(): string {
  if (transportCode === undefined) {
    const source = readFileSync(resolve(import.meta.dirname, '../src/lib/transport.ts'), 'utf8');
    const js = ts.transpileModule(source, {
      compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
    }).outputText;
    transportCode = `(() => { const exports = {}; ${js}\n; window.transport = exports; })()`;
  }
  return transportCode;
}

export async function serve(
  home: string,
  extraEnv: Record<string, string> = {},
): Promise<{ child: ChildProcess; url: string }> {
  // A home without settings is a first run, whose welcome covers the page: only tests that ask for
  // a first run (RVH_FIRST_RUN) get one.
  if (extraEnv.RVH_FIRST_RUN === undefined) plantSettings(home);
  const env = {
    ...process.env,
    ...extraEnv,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    RVH_TEST_EVENTS: '1',
  };
  const child = spawn(binary(), ['--serve'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const url = await new Promise<string>((done, fail) => {
    let out = '';
    // A host slow to start on a busy machine is waited for; one that has stopped working is not.
    const stop = watchStall(child.pid ?? -1, 15_000, () => fail(new Error(`no address from the loopback host: ${out}`)));
    child.stdout?.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const m = /^serving at (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})$/m.exec(out);
      if (m) {
        stop();
        done(m[1] as string);
      }
    });
    child.on('exit', (code) => {
      stop();
      fail(new Error(`the loopback host ended with ${code}: ${out}`));
    });
  });
  return { child, url };
}

// hostEnv: environment the loopback host gets on top of the test's own (set with test.use).
export const test = base.extend<{ host: Host; hostEnv: Record<string, string> }>({
  hostEnv: [{}, { option: true }],
  // The page shows before its start is over (the reference data waits for the first cards, the
  // other stores follow): a navigation to the page returns once the start has ended, so that what a
  // test then sends and counts is its own.
  page: async ({ page }, use) => {
    const started = async (response: Response | null) => {
      if (!response?.ok()) return;
      const at = new URL(response.url());
      if (at.hostname !== '127.0.0.1' || at.pathname !== '/') return;
      // the page of our host, which alone sends its content policy (a test may visit others)
      const headers = response.headers();
      if (!(headers['content-type'] ?? '').startsWith('text/html') || !headers['content-security-policy']) return;
      await page.waitForFunction(startEnded, null, { timeout: 60_000 });
    };
    const goto = page.goto.bind(page);
    const reload = page.reload.bind(page);
    page.goto = async (url, options) => {
      const response = await goto(url, options);
      await started(response);
      return response;
    };
    page.reload = async (options) => {
      const response = await reload(options);
      await started(response);
      return response;
    };
    await use(page);
  },
  host: async ({ hostEnv }, use) => {
    const home = mkdtempSync(join(tmpdir(), 'rvh-e2e-'));
    const { child, url } = await serve(home, hostEnv);
    const parsed = new URL(url);
    const token = parsed.searchParams.get('token') ?? '';
    const exited = new Promise<number | null>((r) => child.once('exit', (code) => r(code)));
    await use({
      url,
      origin: parsed.origin,
      token,
      home,
      async open(page: Page) {
        await page.goto(url);
        await page.evaluate(transportScript());
      },
      async emit(event: string, payload: unknown) {
        const r = await fetch(`${parsed.origin}/__test/emit/${event}`, {
          method: 'POST',
          headers: { 'X-Reelhaven-Token': token, 'Content-Type': 'application/json' },
          body: JSON.stringify(payload),
        });
        return r.status;
      },
    });
    child.kill('SIGTERM');
    const code = await exited;
    rmSync(home, { recursive: true, force: true });
    // The protocol promises a clean end on SIGTERM.
    if (code !== 0) throw new Error(`the loopback host ended with ${code} after SIGTERM`);
  },
});

export function settingsFile(home: string): string {
  return join(home, '.config', 'com.reelhaven.desktop', 'settings.json');
}

function plantSettings(home: string): void {
  const file = settingsFile(home);
  if (existsSync(file)) return;
  mkdirSync(join(file, '..'), { recursive: true });
  writeFileSync(file, '{}');
}

export interface SentCommand {
  cmd: string;
  body: Record<string, unknown>;
}

// The commands the page sends from now on, with their bodies, in the order sent.
export function commandLog(page: Page): SentCommand[] {
  const log: SentCommand[] = [];
  page.on('request', (r) => {
    const m = /\/invoke\/([a-z_]+)$/.exec(r.url());
    if (m) log.push({ cmd: m[1] as string, body: JSON.parse(r.postData() || '{}') as Record<string, unknown> });
  });
  return log;
}

export { expect } from '@playwright/test';

// The page's next prompt, answered by `answer` as soon as it opens. A click whose handler opens a
// prompt can stall until the prompt is answered, so the answer never waits for the click to end.
export function answerNextPrompt(page: Page, answer: (d: Dialog) => Promise<void>): Promise<Dialog> {
  return new Promise((done) => page.once('dialog', (d) => void answer(d).then(() => done(d))));
}

// ---- the edition panel's fixtures, made through the commands the page uses

// In the page: true once the host's page has ended its start, and at once on any other page (the
// start mark is the app's own, and only its page at "/" has one).
function startEnded(): boolean {
  if (location.hostname !== '127.0.0.1' || location.pathname !== '/' || document.getElementById('app') === null) return true;
  return performance.getEntriesByName('start:done').length > 0;
}

/** Waits until the page has loaded and, on the host's page, its start has ended: a call sent while the
 * page still navigates or starts is cut by the navigation ("Failed to fetch"), or counted as the start's. */
export async function pageReady(page: Page): Promise<void> {
  await page.waitForLoadState('load');
  await page.waitForFunction(startEnded, null, { timeout: 60_000 });
}

/** Calls a command from the logged-in page, once it is ready, and answers its JSON (null for an empty
 * answer); `raw` answers the text as it came. */
export async function command<T = unknown>(page: Page, cmd: string, args: unknown, raw = false): Promise<T> {
  await pageReady(page);
  return page.evaluate(
    async ([c, a, asText]) => {
      const r = await fetch(`/invoke/${c}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(a) });
      const text = await r.text();
      if (!r.ok) throw new Error(`${c}: ${r.status} ${text}`);
      if (asText) return text;
      return text === '' ? null : JSON.parse(text);
    },
    [cmd, args, raw] as const,
  ) as Promise<T>;
}

/** A version 7 identifier numbered within one of the fixtures' ranges. */
export const fixtureId = (range: number, n: number) =>
  `0190e${String(range).padStart(3, '0')}-0000-7000-8000-${String(n).padStart(12, '0')}`;

export type Fixture = Record<string, unknown>;

export function editionFixture(id: string, workIds: string[], over: Fixture = {}): Fixture {
  return {
    id,
    label: null,
    medium: 'Blu-ray',
    nature: 'physical',
    ownership: 'owned',
    items: workIds.map((workId, i) => ({ id: fixtureId(900, Number.parseInt(id.slice(-6), 10) * 100 + i), workId, cutId: null })),
    ...over,
  };
}

export function fileFixture(n: number, over: Fixture = {}): Fixture {
  return {
    id: fixtureId(700, n),
    role: 'main',
    container: 'Matroska',
    sizeBytes: 1_000_000_000 + n,
    currentName: `file ${String(n).padStart(4, '0')}.mkv`,
    locations: [],
    workIds: [],
    ...over,
  };
}

export const locationFixture = (n: number, volume: string | null, path: string): Fixture => ({
  id: fixtureId(800, n),
  volume,
  path,
});

// ---- the diary's fixtures

/** Saves `works` movies whose viewings are spread over the given years ("" for undated). */
export async function saveDiary(
  page: Page,
  spec: { works: number; perWork: number; years: string[]; notes?: (w: number, v: number) => string | null },
): Promise<void> {
  for (let w = 0; w < spec.works; w++) {
    const viewings = Array.from({ length: spec.perWork }, (_, v) => {
      const year = spec.years[(w * spec.perWork + v) % spec.years.length] ?? '';
      const month = String(1 + ((w + v) % 12)).padStart(2, '0');
      const day = String(1 + (v % 28)).padStart(2, '0');
      return {
        id: fixtureId(600, w * 1000 + v),
        watchedOn: year === '' ? null : `${year}-${month}-${day}`,
        editionId: null,
        rating: 1 + ((w + v) % 10),
        notes: spec.notes ? spec.notes(w, v) : null,
      };
    });
    await command(page, 'save_work', {
      work: { id: fixtureId(500, w), kind: 'movie', originalTitle: `Film ${String(w).padStart(3, '0')}`, year: 1950 + w, viewings },
      imports: [],
    });
  }
}

// ---- the sample library's fixture

/**
 * A published sample on a loopback file server: a backup of a one-movie library made by the core
 * itself under `root`, its index.json, and python's http.server. `env` is what a host needs to use it.
 */
export async function sampleSite(page: Page, root: string): Promise<{ env: Record<string, string>; stop: () => void }> {
  const site = join(root, 'site');
  mkdirSync(join(site, 'sample'), { recursive: true });
  const maker = await serve(join(root, 'maker'));
  const archive = join(site, 'sample', 'reelhaven-sample-1.zip');
  try {
    await page.goto(maker.url);
    await command(page, 'save_work', { work: { id: '01900000-0000-7000-8000-000000000077', kind: 'movie', originalTitle: 'Sample Film' } });
    await command(page, 'create_backup', { path: archive });
  } finally {
    maker.child.kill('SIGTERM');
  }
  const bytes = readFileSync(archive);
  const release = { file: 'reelhaven-sample-1.zip', size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') };
  writeFileSync(join(site, 'sample', 'index.json'), JSON.stringify({
    format: 'reelhaven-sample-index',
    formatVersion: 1,
    releases: [{ ...release, schemaVersion: 43, appVersion: '0.9.0', createdAt: 5, works: 1, editions: 0 }],
  }));
  const http = spawn('/usr/bin/python3', ['-m', 'http.server', '--bind', '127.0.0.1', '0', '--directory', site], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const port = await new Promise<number>((done) => {
    let out = '';
    http.stdout?.on('data', (c: Buffer) => {
      out += c.toString();
      const m = /port (\d+)/.exec(out);
      if (m) done(Number(m[1]));
    });
  });
  return { env: { RVH_SAMPLE_URL: `http://127.0.0.1:${port}/sample/index.json` }, stop: () => http.kill('SIGTERM') };
}

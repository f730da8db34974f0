// The synthetic 50,000-work library (bench/make_library), made once per run into the run's folder
// (global-setup.ts) and shared by the specs that open it: the first worker to ask makes it, the
// others wait for it. Making it is a worker fixture of its own, outside every test's timeout, and
// is given as long as the maker keeps working, however busy the machine. A spec skips itself at
// file level when the maker is not built, so that no fixture is made for a skipped test.
import { test as base, type Page, type Request } from '@playwright/test';
import { spawn } from 'node:child_process';
import {
  closeSync,
  cpSync,
  existsSync,
  fsyncSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { binary } from './host';
import { watchStall } from './progress';

// For the benchmarks that open it.
export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? Number.NaN;

// The same call as the page made, posted again and timed in the page.
export async function timed(page: Page, request: Request): Promise<number> {
  const name = new URL(request.url()).pathname.split('/').pop() ?? '';
  const body = request.postData() ?? '{}';
  return page.evaluate(
    async ([n, b]) => {
      const start = performance.now();
      const r = await fetch(`/invoke/${n}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: b });
      await r.text();
      return performance.now() - start;
    },
    [name, body] as const,
  );
}

export const maker = resolve(dirname(binary()), '../bench/make_library');

// A maker that used no processor time for this long is stuck, not slow.
const IDLE_LIMIT_MS = 60_000;
const POLL_MS = 500;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Runs the maker into `folder`; fails when it fails or when it stops using the processor.
async function make(folder: string): Promise<void> {
  const child = spawn(maker, [folder], { stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  child.stderr?.on('data', (chunk: Buffer) => (err += chunk.toString()));
  let stuck = false;
  const stop = watchStall(child.pid ?? -1, IDLE_LIMIT_MS, () => {
    stuck = true;
    child.kill('SIGKILL');
  });
  const code = await new Promise<number | null>((r) => {
    child.once('exit', (c) => r(c));
    child.once('error', (e) => ((err += String(e)), r(-1)));
  });
  stop();
  if (stuck) throw new Error(`make_library used no processor time for ${IDLE_LIMIT_MS / 1000} s: ${err}`);
  if (code !== 0) throw new Error(`make_library ended with ${code}: ${err}`);
}

// Makes the library in the run's folder once this process owns the making; says how it went there.
async function makeInRun(run: string): Promise<string> {
  const ready = join(run, 'large-library');
  const making = join(run, 'large-library.making');
  rmSync(making, { recursive: true, force: true });
  try {
    await make(making);
    renameSync(making, ready);
    return ready;
  } catch (e) {
    writeFileSync(join(run, 'large-library.failed'), String(e));
    throw e;
  }
}

/** Begins making the library at once in this process (the run's own, from its global set-up), so that
 * the worker that first asks for it finds it made or under way instead of holding its tests for the
 * whole making. Failures are said to the workers that ask. */
export function makeAhead(run: string): Promise<void> {
  writeFileSync(join(run, 'large-library.owner'), String(process.pid), { flag: 'wx' });
  return makeInRun(run).then(
    () => undefined,
    () => undefined,
  );
}

// The made library's folder, made here or by another worker of the same run.
async function madeLibrary(): Promise<string> {
  const run = process.env.RVH_E2E_RUN_DIR ?? mkdtempSync(join(tmpdir(), 'rvh-e2e-run-'));
  const ready = join(run, 'large-library');
  const failed = join(run, 'large-library.failed');
  const owner = join(run, 'large-library.owner');
  for (;;) {
    if (existsSync(ready)) return ready;
    if (existsSync(failed)) throw new Error(`the large library was not made: ${readFileSync(failed, 'utf8')}`);
    try {
      writeFileSync(owner, String(process.pid), { flag: 'wx' });
      break;
    } catch {
      // Another worker makes it; a worker that ended before saying how it went made nothing.
      const pid = Number(readFileSync(owner, 'utf8') || 0);
      if (pid > 0 && !alive(pid) && !existsSync(ready) && !existsSync(failed)) {
        throw new Error(`the worker making the large library (${pid}) ended`);
      }
      await sleep(POLL_MS);
    }
  }
  return makeInRun(run);
}

// Writes the copied files out, so that the host's first sync of its own (the first run's library
// configuration) does not wait for the whole copy to reach the disk.
function flush(path: string): void {
  if (statSync(path).isDirectory()) for (const name of readdirSync(path)) flush(join(path, name));
  const fd = openSync(path, 'r');
  try {
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
}

/** A copy of the made library as the library of `home`: each test's host writes to its own. */
export function plantLibrary(made: string, home: string): void {
  const library = join(home, '.local/share/Reelhaven Data/library');
  mkdirSync(dirname(library), { recursive: true });
  cpSync(made, library, { recursive: true });
  flush(library);
}

export const test = base.extend<object, { largeLibrary: string }>({
  largeLibrary: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      await use(await madeLibrary());
    },
    { scope: 'worker', timeout: 0 },
  ],
});

// The fake Google of scripts/testing/fake_google.py on 127.0.0.1 for the Sync section's browser tests,
// and loopback hosts pointed at it whose HOME opens web addresses with a test "browser": a script
// that notes the address and, when asked, follows the fake's redirect back to the sign-in listener.
import type { ChildProcess } from 'node:child_process';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { expect, serve } from './host';
import { test as withKeyring } from './keyring';
import { stopHost } from './sync-fixture';

export const CLIENT_ID = 'fake-client.apps.example';
const CLIENT_SECRET = 'fake-client-secret';

export interface GoogleRequest {
  endpoint: string;
  method: string;
  path: string;
  status: number;
}

export interface GoogleHost {
  home: string;
  url: string;
  child: ChildProcess;
  /** The addresses its browser was asked to open, in order. */
  opened(): string[];
}

export interface FakeGoogle {
  base: string;
  /** Merged into the fake's settings (see the script's opening comment). */
  control(change: Record<string, unknown>): Promise<void>;
  files(): Promise<{ id: string; name: string; mimeType: string; parents: string[] }[]>;
  requests(): GoogleRequest[];
  /** A loopback host on this fake with a HOME of its own; `follow`: its browser goes through the sign-in. */
  host(name: string, options: { follow: boolean }): Promise<GoogleHost>;
}

const BROWSER = `#!/bin/sh
printf '%s\\n' "$1" >>"$(dirname "$0")/opened.log"
`;
const FOLLOW = 'exec curl --silent --location --max-redirs 1 -o /dev/null "$1"\n';

// The default handler of http and https addresses in `home`, as GIO reads it.
export function installBrowser(home: string, follow: boolean): string {
  const dir = join(home, 'browser');
  mkdirSync(dir, { recursive: true });
  const script = join(dir, 'browser.sh');
  writeFileSync(script, BROWSER + (follow ? FOLLOW : ''));
  chmodSync(script, 0o755);
  const apps = join(home, '.local', 'share', 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'rvh-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(
    join(home, '.config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=rvh-test-browser.desktop\nx-scheme-handler/https=rvh-test-browser.desktop\n',
  );
  return join(dir, 'opened.log');
}

const lines = (file: string) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter((l) => l !== '') : []);

async function startFake(dir: string): Promise<{ base: string; child: ChildProcess }> {
  const script = resolve(import.meta.dirname, '../../scripts/testing/fake_google.py');
  const child = spawn('/usr/bin/python3', [script, dir], { stdio: 'ignore' });
  await expect.poll(() => existsSync(join(dir, 'port')), { timeout: 10_000 }).toBe(true);
  return { base: `http://127.0.0.1:${readFileSync(join(dir, 'port'), 'utf8').trim()}`, child };
}

// One fake per test; the hosts it started are stopped by their pids after the test, then the fake.
export const test = withKeyring.extend<{ google: FakeGoogle }>({
  google: async ({ keyring }, use) => {
    const root = mkdtempSync(join(tmpdir(), 'rvh-e2e-google-'));
    const fakeDir = join(root, 'fake');
    mkdirSync(fakeDir);
    const fake = await startFake(fakeDir);
    const hosts: ChildProcess[] = [];
    const env = {
      RVH_TEST_GOOGLE_CLIENT_ID: CLIENT_ID,
      RVH_TEST_GOOGLE_CLIENT_SECRET: CLIENT_SECRET,
      RVH_TEST_GOOGLE_HOSTS: fake.base,
      DBUS_SESSION_BUS_ADDRESS: keyring.env.DBUS_SESSION_BUS_ADDRESS ?? '',
    };
    try {
      await use({
        base: fake.base,
        async control(change) {
          const r = await fetch(`${fake.base}/_control`, { method: 'POST', body: JSON.stringify(change) });
          expect(r.status).toBe(200);
        },
        async files() {
          return (await fetch(`${fake.base}/_files`)).json();
        },
        requests: () => lines(join(fakeDir, 'requests.jsonl')).map((l) => JSON.parse(l) as GoogleRequest),
        async host(name, { follow }) {
          const home = join(root, name);
          const log = installBrowser(home, follow);
          const { child, url } = await serve(home, env);
          hosts.push(child);
          return { home, url, child, opened: () => lines(log) };
        },
      });
    } finally {
      for (const child of hosts) if (child.exitCode === null && child.signalCode === null) await stopHost(child);
      if (fake.child.pid !== undefined) process.kill(fake.child.pid, 'SIGTERM');
      rmSync(root, { recursive: true, force: true });
    }
  },
});

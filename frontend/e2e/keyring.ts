// Extension keys go to a gnome-keyring of the worker's own, on a session bus of its own; `extensions`
// is a folder of the worker's own for the host's RVH_EXTENSIONS_DIR (set by each file's hostEnv).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test as base } from './host';

export interface Keyring {
  env: NodeJS.ProcessEnv;
  extensions: string;
}

export const test = base.extend<object, { keyring: Keyring }>({
  keyring: [
    async ({}, use) => {
      const home = mkdtempSync(join(tmpdir(), 'rvh-e2e-keyring-'));
      mkdirSync(join(home, 'run'), { mode: 0o700 });
      const env = { ...process.env, HOME: home, XDG_DATA_HOME: home, XDG_RUNTIME_DIR: join(home, 'run') };
      const [address = '', pid = ''] = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], { env })
        .toString()
        .trim()
        .split('\n');
      const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
      execFileSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { env: busEnv, input: 'test-keyring' });
      await use({ env: busEnv, extensions: join(home, 'extensions') });
      // The keyring daemon leaves with its bus.
      if (pid) process.kill(Number(pid), 'SIGTERM');
      rmSync(home, { recursive: true, force: true });
    },
    { scope: 'worker' },
  ],
});

export { expect } from './host';

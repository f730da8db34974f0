// One loopback host per test, with its own home folder, so each test plants its own settings.
import { test as base, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export interface Core {
  url: string;
  start(page: Page): Promise<void>;
}

export interface CoreOptions {
  settings: Record<string, unknown> | null;
}

export function binary(): string {
  const build = process.env.BUILD ?? 'build';
  return process.env.RVH_BINARY ?? resolve(import.meta.dirname, '../..', build, 'app/reelhaven');
}

async function serve(home: string): Promise<{ child: ChildProcess; url: string }> {
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
  };
  const child = spawn(binary(), ['--serve'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const url = await new Promise<string>((done, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`no address from the loopback host: ${out}`)), 15_000);
    child.stdout?.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const m = /serving at (http:\/\/127\.0\.0\.1:\d+\/\?token=\w+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        done(m[1] as string);
      }
    });
    child.on('exit', (code) => fail(new Error(`the loopback host ended with ${code}: ${out}`)));
  });
  return { child, url };
}

export const test = base.extend<CoreOptions & { core: Core }>({
  settings: [null, { option: true }],
  core: async ({ settings }, use) => {
    const home = mkdtempSync(join(tmpdir(), 'rvh-browser-'));
    if (settings) {
      const config = join(home, '.config', 'com.reelhaven.desktop');
      mkdirSync(config, { recursive: true });
      writeFileSync(join(config, 'settings.json'), JSON.stringify(settings));
    }
    const { child, url } = await serve(home);
    await use({
      url,
      async start(page: Page) {
        await page.goto(url);
        await page.locator('.shell, .unavailable').first().waitFor();
      },
    });
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
    rmSync(home, { recursive: true, force: true });
  },
});

export { expect } from '@playwright/test';

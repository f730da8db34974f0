// One loopback host per test, with its own home folder, so each test plants its own settings
// before the host starts.
import { test as base, type Page } from '@playwright/test';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from './host';

export interface Core {
  url: string;
  start(page: Page): Promise<void>;
}

export interface CoreOptions {
  settings: Record<string, unknown> | null;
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

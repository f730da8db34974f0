// What the Sync section's browser tests share: the section, a Sync now that waits for its cycle, and
// the loopback hosts they start and stop themselves.
import type { Page } from '@playwright/test';
import type { ChildProcess } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { command, expect } from './host';

export const card = (page: Page) => page.locator('section[aria-labelledby="sync-title"]');

interface Status {
  last: number | null;
  running: boolean;
  error: string | null;
}

export const lastSync = async (page: Page) => (await command<Status>(page, 'sync_status', {})).last;

// Until a cycle that began after `before` was read has ended well.
export async function cycleAfter(page: Page, before: number | null): Promise<void> {
  await expect
    .poll(async () => {
      const s = await command<Status>(page, 'sync_status', {});
      return !s.running && s.last !== null && s.last !== before ? (s.error ?? 'done') : 'waiting';
    })
    .toBe('done');
}

export async function syncNow(page: Page): Promise<void> {
  const before = await lastSync(page);
  await card(page).getByTestId('sync-now').click();
  await cycleAfter(page, before);
}

// Stopped by its own pid; the protocol promises a clean end on SIGTERM.
export async function stopHost(child: ChildProcess): Promise<void> {
  const ended = new Promise<number | null>((done) => {
    if (child.exitCode !== null) done(child.exitCode);
    else child.once('exit', (code) => done(code));
  });
  if (child.pid !== undefined) process.kill(child.pid, 'SIGTERM');
  expect(await ended).toBe(0);
}

export function catalogOf(dir: string): string {
  for (const entry of readdirSync(dir, { recursive: true, encoding: 'utf8' }))
    if (entry === 'catalog.db' || entry.endsWith('/catalog.db')) return join(dir, entry);
  throw new Error(`no catalog.db under ${dir}`);
}

// Settings → Backup on the loopback host with the real core: an archive made, inspected and restored.
import type { Page } from '@playwright/test';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { answerNextPrompt, command, commandLog, expect, test, type SentCommand } from './host';

const workId = '0190b000-0000-7000-8000-000000000001';

const call = (page: Page, cmd: string, args: unknown) => command<string>(page, cmd, args, true);

const names = (log: SentCommand[]) => log.map((c) => c.cmd);

test('a backup of one movie is made, and restored over a library that lost it', async ({ page, host }) => {
  await page.goto(host.url);
  await call(page, 'save_work', { work: { id: workId, kind: 'movie', originalTitle: 'The Third Man', year: 1949 }, imports: [] });
  await page.reload();
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('[data-section="backup"]').click();
  const message = page.getByTestId('backup-message');
  const archive = join(host.home, 'backup.zip');
  const log = commandLog(page);

  // A cancelled dialog asks only where to propose the file, and shows nothing.
  const dismissed = answerNextPrompt(page, (d) => d.dismiss());
  await page.getByRole('button', { name: 'Create a backup…' }).click();
  await dismissed;
  await expect(page.getByRole('button', { name: 'Create a backup…' })).toBeEnabled();
  expect(names(log)).toEqual(['documents_folder']);

  page.once('dialog', (d) => {
    expect(d.defaultValue()).toMatch(new RegExp(`^${host.home}/Reelhaven backup \\d{4}-\\d{2}-\\d{2}\\.zip$`));
    void d.accept(archive);
  });
  await page.getByRole('button', { name: 'Create a backup…' }).click();
  await expect(message).toContainText(/^Backup created: 1 movie, 0 images, [\d.]+ kB\./);
  await expect(message).toContainText(archive);
  expect(existsSync(archive)).toBe(true);

  await call(page, 'delete_work', { id: workId });
  page.once('dialog', (d) => void d.accept(archive));
  await page.getByRole('button', { name: 'Restore a backup…' }).click();
  const question = page.getByRole('dialog').filter({ hasText: 'Restore this backup?' });
  await expect(question).toContainText('1 movie, 0 editions, 0 images. It will replace the current library');
  // Cancel leaves the last message as it was and restores nothing.
  await question.getByRole('button', { name: 'Cancel' }).click();
  await expect(message).toContainText('Backup created');
  expect(names(log)).not.toContain('restore_backup');

  page.once('dialog', (d) => void d.accept(archive));
  await page.getByRole('button', { name: 'Restore a backup…' }).click();
  await page.getByRole('dialog').filter({ hasText: 'Restore this backup?' }).getByRole('button', { name: 'Restore' }).click();
  await expect(message).toContainText('Library restored: 1 movie.');
  await expect(message).toContainText('The previous library was kept in');
  expect(names(log)).toContain('reference_data');
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Library', exact: true }).click();
  await expect(page.getByTestId('library-count')).toHaveText('1 title');
});

test('a file that is no backup shows the error and asks nothing', async ({ page, host }) => {
  await page.goto(host.url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('[data-section="backup"]').click();
  const log = commandLog(page);
  page.once('dialog', (d) => void d.accept(join(host.home, '.config/com.reelhaven.desktop/settings.json')));
  await page.getByRole('button', { name: 'Restore a backup…' }).click();
  await expect(page.getByRole('alert')).toHaveText(
    'This file is not a valid Reelhaven backup, or it is damaged. Nothing was changed.',
  );
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(names(log)).toEqual(['inspect_backup']);
});

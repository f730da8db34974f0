// Links completion from Wikidata on the loopback host, the built-in extension pointed at a fake of
// the Wikidata API.
import type { Page } from '@playwright/test';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect } from './host';
import { test } from './wikidata-fixture';
import { call, callLog, openWork, saveWork, sent, sqlite, workId } from './work-fixture';

const imdb = (value: string) => ({ provider: 'imdb', value, label: null });

// Works whose identifiers lead the fake to each of its answers.
const WORKS: { n: number; title: string; kind?: 'movie' | 'series'; ids: { provider: string; value: string; label: null }[] }[] = [
  { n: 1, title: 'The Matrix', ids: [imdb('tt0133093')] },
  { n: 2, title: 'Game of Thrones', kind: 'series', ids: [{ provider: 'tmdb_tv', value: '1399', label: null }] },
  { n: 3, title: 'Missing', ids: [imdb('tt0000002')] },
  { n: 4, title: 'Only a page', ids: [{ provider: 'other', value: 'https://example.org/x', label: null }] },
  { n: 5, title: 'Server error', ids: [imdb('tt0000500')] },
  { n: 6, title: 'Cut answer', ids: [imdb('tt0000011')] },
  { n: 7, title: 'Not JSON', ids: [imdb('tt0000012')] },
];

async function library(page: Page, host: { url: string }): Promise<void> {
  await page.goto(host.url);
  for (const w of WORKS) {
    await saveWork(page, { id: workId(w.n), title: w.title, kind: w.kind, extra: { externalIds: w.ids } });
  }
  await page.reload();
  await expect(page.locator('[data-work]')).toHaveCount(WORKS.length);
}

const stored = (host: Parameters<typeof sqlite>[0], n: number) =>
  sqlite(host, `SELECT provider || '=' || value FROM external_id WHERE work_id = '${workId(n)}' ORDER BY provider`);

test('the selection bar completes the links of the selected works; failures change nothing', async ({ page, host, wikidata }) => {
  await library(page, host);
  const before = WORKS.map((w) => stored(host, w.n));
  const log = callLog(page);
  const warnings: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'warning') warnings.push(m.text());
  });
  await page.locator('.toolbar .count').click();
  await page.keyboard.press('Control+a');
  const button = page.getByTestId('selection-bar').getByRole('button', { name: 'Complete the links' });
  await expect(button).toHaveAttribute('title', 'Adds the links Wikidata knows (Allociné, Letterboxd, Trakt…). Links already there are kept.');
  await button.click();

  const panel = page.getByTestId('links-job');
  await expect(panel).toContainText('Links from Wikidata');
  await expect(panel).toContainText('7 / 7');
  await expect(panel).toContainText('2\u00a0completed · 1\u00a0without\u00a0id · 1\u00a0not\u00a0found · 3\u00a0failed');
  await expect(panel.getByRole('button', { name: 'Close' })).toBeVisible();
  await expect(panel.getByRole('button', { name: 'Resume' })).toHaveCount(0);
  await expect(panel.locator('progress')).toHaveAttribute('max', '7');

  // Only the default sites, added beside what was there.
  expect(stored(host, 1)).toEqual([
    'imdb=tt0133093', 'letterboxd=the-matrix-1999', 'rottentomatoes=m/the_matrix', 'tmdb=603', 'tvdb=169', 'wikidata=Q83495',
  ]);
  expect(stored(host, 2)).toEqual(['imdb=tt0944947', 'tmdb_tv=1399', 'tvdb=121361', 'wikidata=Q23572']);
  for (const n of [3, 4, 5, 6, 7]) expect(stored(host, n)).toEqual(before[n - 1]);
  // Each failed work is warned about with its id; the others went on.
  const failed = warnings.filter((w) => w.startsWith('could not complete the links of'));
  expect(failed.map((w) => w.split(' ')[6]).sort()).toEqual([workId(5), workId(6), workId(7)]);
  expect(failed.find((w) => w.includes(workId(5)))).toContain('extension.failed: ');
  expect(failed.find((w) => w.includes(workId(5)))).toContain('Wikidata answered 500');
  expect(failed.find((w) => w.includes(workId(7)))).toContain('unexpected answer: ');
  expect(sent(log, 'save_work').map((c) => (c.body.work as { id: string }).id).sort()).toEqual([workId(1), workId(2)]);
  // The library was reloaded once the job ended.
  await expect.poll(() => sent(log, 'library_ids').length).toBeGreaterThan(0);

  // Every request carried the program's agent; the work without a lookup id was never sent.
  const requests = wikidata.requests();
  for (const r of requests) {
    expect(r.userAgent).toBe('Reelhaven/0.9.0-beta.19');
    expect(r.accept).toBe('application/json');
  }
  expect(requests.some((r) => r.path.includes('P345%3Dtt0133093&srlimit=2'))).toBe(true);
  await page.screenshot({ path: join(tmpdir(), 'rvh-links-job.png') });
  await panel.getByRole('button', { name: 'Close' }).click();
  await expect(panel).toHaveCount(0);

  // A second run over works that gain nothing does not reload the library; in the light theme, narrow.
  await call(page, 'set_theme', { theme: 'light' });
  await page.setViewportSize({ width: 760, height: 700 });
  await page.reload();
  await expect(page.locator(`[data-work="${workId(3)}"]`)).toBeVisible();
  await page.waitForTimeout(300);
  const reloads = sent(log, 'library_ids').length;
  await page.locator(`[data-work="${workId(3)}"]`).click({ modifiers: ['Control'] });
  await page.locator(`[data-work="${workId(1)}"]`).click({ modifiers: ['Control'] });
  await button.click();
  await expect(panel).toContainText('1\u00a0unchanged · 1\u00a0not\u00a0found');
  await page.screenshot({ path: join(tmpdir(), 'rvh-links-job-light-narrow.png') });
  expect(sent(log, 'extension_links').slice(-2).map((c) => (c.body.ids as { value: string }[])[0]?.value)).toEqual([
    'tt0000002', 'tt0133093',
  ]);
  await page.waitForTimeout(300);
  expect(sent(log, 'library_ids').length).toBe(reloads);
});

test('the editor button: links added, nothing new, not found', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'The Matrix', extra: { externalIds: [imdb('tt0133093')] } });
  await saveWork(page, { id: workId(3), title: 'Missing', extra: { externalIds: [imdb('tt0000002')] } });
  await saveWork(page, { id: workId(4), title: 'Only a page', extra: { externalIds: [] } });

  const cases = [
    { n: 1, notice: 'Links added: TMDB, TheTVDB, Wikidata, Letterboxd, Rotten Tomatoes. Save to keep them.' },
    { n: 3, notice: 'Not found on Wikidata.' },
  ];
  for (const c of cases) {
    await openWork(page, host, workId(c.n));
    await page.getByRole('button', { name: 'Edit movie' }).click();
    await page.getByRole('tab', { name: 'Identifiers' }).click();
    await page.getByRole('button', { name: 'Complete the links' }).click();
    await expect(page.getByTestId('links-notice')).toHaveText(c.notice);
    if (c.n === 1) {
      // Changed in the editor only, until saved; then a second click finds nothing new.
      expect(sqlite(host, `SELECT count(*) FROM external_id WHERE work_id = '${workId(1)}'`)).toEqual(['1']);
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await expect.poll(() => sqlite(host, `SELECT count(*) FROM external_id WHERE work_id = '${workId(1)}'`)).toEqual(['6']);
      await page.getByRole('button', { name: 'Edit movie' }).click();
      await page.getByRole('tab', { name: 'Identifiers' }).click();
      await page.getByRole('button', { name: 'Complete the links' }).click();
      await expect(page.getByTestId('links-notice')).toHaveText('Nothing new on Wikidata.');
      await page.screenshot({ path: join(tmpdir(), 'rvh-links-editor.png') });
    }
    await page.goto(host.url);
  }

  // Without a lookup id the button waits for one.
  await openWork(page, host, workId(4));
  await page.getByRole('button', { name: 'Edit movie' }).click();
  await page.getByRole('tab', { name: 'Identifiers' }).click();
  const button = page.getByRole('button', { name: 'Complete the links' });
  await expect(button).toBeDisabled();
  await expect(button).toHaveAttribute('title', 'Needs a Wikidata, IMDb or TMDB id first (Identifiers tab).');
});

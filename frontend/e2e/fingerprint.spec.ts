// The fingerprint block of a media file on the work page and the jobs panel of the sidebar, with
// the real core computing digests of files on disk.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { command, editionFixture, expect, fileFixture, fixtureId, locationFixture, test } from './host';
import { openWork, sqlite } from './work-fixture';

const work = fixtureId(100, 1);
const edition = fixtureId(200, 1);

// An address, never reached: the sample button is offered, and disabled while fingerprints run.
test.use({ hostEnv: { RVH_SAMPLE_URL: 'http://127.0.0.1:9/sample/index.json' } });

test('compute, stop, a mismatch recorded over, and two jobs in the panel', async ({ page, host }) => {
  test.setTimeout(120_000);
  const dir = mkdtempSync(join(tmpdir(), 'rvh-fingerprint-'));
  const small = join(dir, 'small.mkv');
  writeFileSync(small, 'abc');
  // Sparse and large: the job runs long enough to be seen and stopped.
  const large = join(dir, 'large.mkv');
  const other = join(dir, 'other.mkv');
  execFileSync('truncate', ['-s', '8G', large]);
  execFileSync('truncate', ['-s', '8G', other]);
  await page.goto(host.url);
  await command(page, 'save_work', { work: { id: work, kind: 'movie', originalTitle: 'Heat' }, imports: [] });
  await command(page, 'save_edition', {
    edition: editionFixture(edition, [work], {
      files: [
        // A recorded MD5 that is not the file's.
        fileFixture(1, { currentName: 'small.mkv', locations: [locationFixture(1, null, small)], hashes: [{ algorithm: 'md5', value: 'f'.repeat(32) }] }),
        fileFixture(2, { currentName: 'large.mkv', locations: [locationFixture(2, null, join(dir, 'gone.mkv')), locationFixture(3, null, large)] }),
        fileFixture(3, { currentName: 'other.mkv', locations: [locationFixture(4, null, other)] }),
        fileFixture(4, { currentName: 'lost.mkv', locations: [locationFixture(5, null, join(dir, 'lost.mkv'))] }),
      ],
    }),
  });
  await openWork(page, host, work);
  // Each opened file's button becomes "Fewer details".
  const more = page.getByRole('button', { name: 'More details' });
  for (let i = 0; i < 4; i++) await more.first().click();
  await expect(page.getByTestId('fingerprint-block')).toHaveCount(4);
  const block = (name: string) => page.locator('.block').filter({ hasText: name }).getByTestId('fingerprint-block');
  const blocks = { nth: (i: number) => block(['small.mkv', 'large.mkv', 'other.mkv', 'lost.mkv'][i] as string) };

  // A mismatch with the recorded MD5, then the computed value recorded over it.
  await blocks.nth(0).getByRole('button', { name: 'Compute the fingerprint' }).click();
  await expect(blocks.nth(0)).toContainText(`Different from the recorded fingerprint (${'f'.repeat(32)})`);
  await expect(blocks.nth(0)).toContainText('MD5 900150983cd24fb0d6963f7d28e17f72');
  await blocks.nth(0).getByRole('button', { name: 'Record the computed value' }).click();
  await expect(blocks.nth(0).getByTestId('fingerprint-outcome')).toHaveCount(0);
  expect(sqlite(host, "SELECT value FROM file_hash WHERE algorithm = 'md5'")).toEqual(['900150983cd24fb0d6963f7d28e17f72']);

  // Two long jobs: two rows under the panel's title, the sample button disabled, then both stopped.
  await blocks.nth(1).getByRole('combobox', { name: 'Algorithm' }).selectOption('sha256');
  await blocks.nth(1).getByRole('button', { name: 'Compute the fingerprint' }).click();
  await blocks.nth(2).getByRole('button', { name: 'Compute the fingerprint' }).click();
  const panel = page.getByRole('status').filter({ hasText: 'fingerprints in progress' });
  await expect(panel).toContainText('2 fingerprints in progress');
  await expect(page.getByRole('button', { name: 'Sample library' })).toBeDisabled();
  await expect(blocks.nth(1)).toContainText('Computing…');
  await blocks.nth(1).getByRole('button', { name: 'Stop' }).click();
  await blocks.nth(2).getByRole('button', { name: 'Stop' }).click();
  await expect(blocks.nth(1)).toContainText('Computation stopped.');
  await expect(blocks.nth(2)).toContainText('Computation stopped.');
  await expect(panel).toHaveCount(0);

  // A file at none of its locations starts nothing.
  await blocks.nth(3).getByRole('button', { name: 'Compute the fingerprint' }).click();
  await expect(blocks.nth(3).getByRole('alert')).toHaveText('The file is not at its locations (drive not connected?).');
  expect(await command(page, 'hash_jobs', {})).toEqual([]);
});
